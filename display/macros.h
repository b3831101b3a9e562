// Colour codes and macro expansion.
#pragma once

#include <cstdint>

#include "platform/sstr.h"

// Values put into a text by expand_macros; a caller must set the fields a text refers to before
// expanding it.
struct macro_state {
    bstr<128> param_2, param_3, param_4;
    std::uint16_t param_5w = 0, param_6w = 0;
    std::int32_t param_7l = 0;
    std::uint8_t param_8s[4] = {0, 0, 0, 0};
    bool neutralise = false;
};
extern macro_state macros;

void macros_init();
void expand_macros(sstr& text);
void neutralise_macros(sstr& text);
