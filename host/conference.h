// The conference table: the conference cache of 473-byte records.
#pragma once

#include <cstdint>

#include "platform/le.h"
#include "platform/sstr.h"

#pragma pack(push, 1)
struct conference_record {
    std::uint8_t name[11];             // 0: length-prefixed, up to 10
    std::uint8_t flag_line4;           // 11
    std::uint8_t receiver_only_mode;   // 12
    std::uint8_t echo_mode;            // 13
    le16 added_security;               // 14
    le16 number_line8;                 // 16
    le16 number_line9;                 // 18
    std::uint8_t message_file[32];     // 20: length-prefixed, up to 31
    std::uint8_t text_line15[32];      // 52
    std::uint8_t text_line16[32];      // 84
    std::uint8_t text_line18[32];      // 116
    std::uint8_t text_line19[32];      // 148
    std::uint8_t text_line13[32];      // 180
    std::uint8_t text_line21[32];      // 212
    std::uint8_t text_line22[32];      // 244
    std::uint8_t text_line24[32];      // 276
    std::uint8_t text_line25[32];      // 308
    // Building the cache leaves this and the next field zero, since no block line fills them.
    std::uint8_t register_min_security;// 340
    std::uint8_t register_max_security;// 341
    std::uint8_t text_line30[32];      // 342
    std::uint8_t text_line31[32];      // 374
    std::uint8_t flag_line2;           // 406
    std::uint8_t reserved_407;         // 407
    std::uint8_t text_line33[32];      // 408
    std::uint8_t x_flag;               // 440
    std::uint8_t reserved_441[32];     // 441
};
#pragma pack(pop)
static_assert(sizeof(conference_record) == 473);

struct conference_state {
    conference_record rec;
    // A number, not a count: a cache of 4730 bytes holds ten records and gives 9. While the cache
    // is built it counts records instead.
    std::int16_t highest_conference = 0;
};
extern conference_state conference;

void conference_init();
// Needs the host configuration read first. An existing cache is taken as it is, so changes in the
// host's conference file show only once the cache is deleted.
void build_conference_cache();
// Overwrites the shared conference.rec.
void read_conference_record(std::uint16_t n);
