// Conference registration: the caller's registration table (769 bytes).
//
// The table joins the caller's USERS conference data (conferences 0 to 39)
// and the EXTUSER record (its header and conferences 40 to 129) into one
// image of 5-byte entries: a flag byte (0x80 registered, 0x01 selected for
// scanning, 0x10 joined during this call) and the last message read, an MBF
// single. The entry of conference n is at 119 + 5 x n.
#pragma once

#include <cstdint>

#include "host/users.h"

constexpr int extuser_conferences = 90;
// Conferences 0 to 129 have entries; the limit the host's maintenance
// program sets for EXTUSER is named in the refusal of those above it.
constexpr int last_registered_conference = 40 + extuser_conferences - 1;
constexpr int extuser_record_size = 569;
constexpr int registration_image_size = 769;
constexpr int extuser_head_size = 119;   // file bytes 0..118 -> image 0..118
constexpr int extuser_tail_offset = 319; // file bytes 119..568 -> image 319..768
constexpr std::uint16_t no_extuser_record = 0x2020;  // two blanks in the user record
constexpr std::uint8_t conference_registered = 0x80;
constexpr std::uint8_t conference_scanned = 0x01;
constexpr std::uint8_t conference_joined = 0x10;

struct registration_state {
    std::uint8_t table[registration_image_size];
    // The caller's EXTUSER record as loaded, to write back only what changed,
    // and whether the record found under the caller's number is the caller's.
    std::uint8_t loaded[registration_image_size];
    bool extuser_valid = false;
};
extern registration_state registration;

void registration_init();
// The flag byte of conference n's entry in an image (n 0..129).
inline std::uint8_t& conference_entry_flags(std::uint8_t* image, int n) { return image[119 + 5 * n]; }
inline std::uint8_t* conference_entry_last_read(std::uint8_t* image, int n) { return image + 119 + 5 * n + 1; }
// The no-auto-register byte of an image: 1 = never register automatically.
inline std::uint8_t& no_auto_register(std::uint8_t* image) { return image[30]; }

// EXTUSER record I/O on an open handle. A record number of 0x2020 or one
// at or past the end of the file reads as an all-zero image.
void read_extuser_record(int handle, std::uint16_t record_number, std::uint8_t* image);
void write_extuser_record(int handle, std::uint16_t record_number, const std::uint8_t* image);
// Conferences 0 to 39 between an image and a user record (and the
// exchange record's joined flags).
void merge_user_conferences(std::uint8_t* image, const user_record& user);
void split_user_conferences(const std::uint8_t* image, user_record& user);

// The caller's table: loaded after the caller's user record at start-up;
// at shutdown its conferences 0 to 39 go back into the user record, so it
// is saved before the user record is written, and the EXTUSER record is
// written when the call changed it.
void load_caller_registration();
void save_caller_registration();
