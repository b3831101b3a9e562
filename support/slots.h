// The parameter slots of the door's messages. A message names "$2$" to
// "$8S$"; whoever shows it fills the slot first, and the macro expansion puts
// the slot's value in the name's place. Numbers are shown grouped by commas.
#pragma once

#include <cstdint>

#include "platform/sstr.h"

struct message_slots {
    bstr<128> param_2, param_3, param_4;
    std::uint16_t param_5w = 0, param_6w = 0;
    std::int32_t param_7l = 0;
    std::uint8_t param_8s[4] = {0, 0, 0, 0};
};
extern message_slots slots;
void slots_init();
