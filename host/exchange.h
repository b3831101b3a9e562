// PCBOARD.SYS: the exchange record handed over by the host and back.
#pragma once

#include <cstdint>

#include "platform/le.h"
#include "platform/sstr.h"

#pragma pack(push, 1)
// Read and written as raw bytes, so order and packing are the file's own format. The text fields
// are padded rather than terminated, hence the trimming after a read.
struct exchange_record {
    field<2> display_on;            // 0
    field<2> printer_on;            // 2
    field<2> page_bell_on;          // 4
    field<2> caller_alarm_on;       // 6
    char sysop_next;                // 8
    field<2> error_corrected;       // 9
    char graphics_mode;             // 11
    char node_chat_status;          // 12
    field<5> port_speed;            // 13
    field<5> connect_speed;         // 18
    // Two spaces or the characters "-1" here mean nobody is logged in, and reading such a record
    // ends the door.
    le16 user_record_number;        // 23
    field<15> first_name;           // 25
    field<12> password;             // 40
    le16 logon_minute;              // 52
    le16 prior_time_adjust;         // 54
    field<5> logon_time_text;       // 56
    le16 time_allowed;              // 61
    le16 download_k_allowed;        // 63
    std::uint8_t conference_number; // 65
    std::uint8_t conference_flags[5]; // 66
    std::uint8_t other_71[5];       // 71
    le16 time_adjust;               // 76
    le16 time_credit;               // 78
    field<4> language_extension;    // 80
    field<25> full_name;            // 84
    le16 minutes_left;              // 109
    std::uint8_t other_111[31];     // 111
    le16 conference_number_word;    // 142
};
#pragma pack(pop)
static_assert(sizeof(exchange_record) == 144);

struct exchange_state {
    exchange_record rec;
    std::uint8_t tail[1000];
    // The write-back gives out just this many bytes: a file of 128 returns as 128, without the
    // conference word at 142. Before the first read it is 0, so a write then has nothing to give.
    std::uint16_t image_bytes_read = 0;
    // Stays 0 unless the image was read in full; likewise the excess is read only after a full
    // tail.
    std::uint16_t tail_bytes_read = 0;
    // Anything past 1144 bytes, kept so the file is written back whole.
    std::uint8_t* excess = nullptr;
    std::uint32_t excess_bytes = 0;
};
extern exchange_state exchange;

void exchange_init();  // 144 spaces, display_on "-1", port_speed "19200", connect_speed "Local"
void read_exchange_record();
void write_exchange_record();
// Clears error_corrected up to byte 127 in memory as well, so the caller's name and times are gone
// afterwards; the first nine bytes and the conference word stay.
void blank_exchange_caller();
