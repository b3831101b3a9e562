// The message base: base header, message headers, text blocks and index.
//
// A conference's message file is a run of 128-byte records: record 0 is the
// base header, every message is one header record followed by its text
// blocks. Beside it lies the index (message file name + ".NDX"), one 4-byte
// MBF single per message number, holding the 1-based record number of the
// message's header (0 = no such message, negative = killed).
//
// Nodes share a base through the "LOCKED" field of the base header; how a
// message is added under it is msgbase/store.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/le.h"
#include "platform/sstr.h"
#include "support/bfile.h"

constexpr int message_record_size = 128;
constexpr int max_text_blocks = 178;
constexpr int text_buffer_size = max_text_blocks * message_record_size;  // 22784
constexpr int message_line_slots = 257;
constexpr int message_line_width = 80;
constexpr int seen_map_size = 1000;
constexpr std::uint8_t line_separator = 0xE3;
constexpr std::uint8_t message_active = 0xE1;
constexpr std::uint8_t message_killed = 0xE2;

#pragma pack(push, 1)
struct base_header_record {
    std::uint8_t high_message_number[4];  // 0: MBF single
    std::uint8_t low_message_number[4];   // 4: MBF single, the number of index entry 0
    std::uint8_t active_messages[4];      // 8: MBF single
    std::uint8_t kept_12[4];              // 12: not ours, written back as read
    field<6> lock;                        // 16: "LOCKED" or blanks
    std::uint8_t kept_22[106];            // 22: not ours
};

struct message_header_record {
    char status;                   // 0: see classify_message
    std::uint8_t number[4];        // 1: MBF single
    std::uint8_t reference[4];     // 5: MBF single, 0 = not a reply
    std::uint8_t block_count;      // 9: records of the message, header included
    field<8> date;                 // 10: MM-DD-YY
    field<5> time;                 // 18: HH:MM
    field<25> to;                  // 23
    std::uint8_t read_date[4];     // 48: MBF single of the digits YYMMDD, 0 = unread
    field<5> read_time;            // 52
    char reply_flag;               // 57: 'R' when replied to
    field<25> from;                // 58
    field<25> subject;             // 83
    field<12> password;            // 108: blanks = none
    std::uint8_t active_flag;      // 120: 0xE1 active, 0xE2 killed
    char echo_flag;                // 121: 'E' to be echoed
    std::uint8_t spare[6];         // 122
};

// One slot of the message line array: a length byte and 80 characters.
struct message_line {
    std::uint8_t len;
    char text[message_line_width];
};
#pragma pack(pop)
static_assert(sizeof(base_header_record) == 128);
static_assert(sizeof(message_header_record) == 128);
static_assert(sizeof(message_line) == 81);
static_assert(sizeof(message_line) * message_line_slots == 20817);

struct msgbase_state {
    union {
        std::uint8_t base_header[128];
        base_header_record base;
    };
    union {
        std::uint8_t message_header[128];
        message_header_record header;
    };
    std::int32_t high_message_number = 0;
    std::int32_t low_message_number = 0;
    std::int32_t message_cursor = 0;

    path_text message_file_name;
    bfile message_file;  // 128-byte records, 128 at a time
    bfile index_file;    // 4-byte records, 128 at a time
    // Record number of the current header, -1 = none. Kept in 32 bits: a
    // base past 32767 records is an ordinary busy board.
    std::int32_t header_record_number = -1;
    std::uint16_t text_block_count = 0;
    std::uint16_t text_length = 0;

    std::uint8_t* text_buffer = nullptr;   // 22784 bytes of DOS memory
    message_line* lines = nullptr;         // 257 slots; slot i holds line i + 1
    std::int16_t line_total = 0;
    std::uint8_t* seen_map = nullptr;      // byte i: message seen_base + i + 1 shown
    std::int32_t seen_base = 0;

    char direction = '+';
    sstr search_text;
    bstr<25> to_display;
    bstr<25> subject_display;

    // Classification of the current header (classify_message).
    bool receiver_only = false;
    bool is_read = false;
    bool group_password = false;
    bool to_all = false;
    bool to_caller = false;
    bool from_caller = false;
    bool may_edit = false;

    bstr<72> tagline;
    bool last_read_switch = true;    // raise the caller's last-read pointer when shown
    bool read_status_switch = true;  // write read marks back to the file
    bool substitutions = true;       // macros in callers' lines kept

    std::uint8_t* last_read = nullptr;   // the caller's last-read MBF single of this conference
    std::int32_t new_message_count = 0;
    std::int32_t saved_position[2] = {0, 0};
    std::int32_t scan_counter = 0;       // messages counted by a scan (mail reader)
    bool scan_counting = false;
};
extern msgbase_state msgbase;

void msgbase_init();  // base header image zero-filled

// Selecting a conference's base: reads the base header through a one-record
// file; false when the message file cannot be opened.
bool read_base_header(std::string_view message_file);
// Takes the high and low numbers and the caller's last-read pointer (the
// reference is set by the registration rules) into the message cursor.
void position_at_last_read();

void allocate_message_buffers();
void release_message_buffers();
void open_message_files();
void close_message_files();
