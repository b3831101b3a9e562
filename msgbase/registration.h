// Conference registration: the caller's registration table (769 bytes).
#pragma once

#include <cstdint>

constexpr int extuser_conferences = 90;
constexpr int extuser_record_size = 569;
constexpr int registration_image_size = 769;

struct registration_state {
    std::uint8_t table[registration_image_size];
};
extern registration_state registration;

void registration_init();
// The caller's table: read from EXTUSER and USERS at start-up, written back
// with the user record at shutdown.
void load_caller_registration();
void save_caller_registration();
// The flag byte of conference n's entry in an image (n 0..129).
inline std::uint8_t& conference_entry_flags(std::uint8_t* image, int n) { return image[119 + 5 * n]; }
