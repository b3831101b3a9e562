// The message base: base header, message headers, text blocks and index.
#pragma once

#include <cstdint>

struct msgbase_state {
    std::uint8_t base_header[128];
    std::uint8_t message_header[128];
    std::int32_t high_message_number = 0;
    std::int32_t low_message_number = 0;
    std::int32_t message_cursor = 0;
};
extern msgbase_state msgbase;

void msgbase_init();  // base header image zero-filled
