// Colour codes and macro expansion.
#pragma once

#include <cstdint>

#include "platform/sstr.h"
#include "support/slots.h"

struct macro_state {
    bool neutralise = false;  // neutralise_macros is running: names are made harmless, not replaced
};
extern macro_state macros;

void macros_init();
void expand_macros(sstr& text);
void neutralise_macros(sstr& text);
