// USERS and the PCBNDX name index.
#pragma once

#include <cstdint>

#include "platform/le.h"
#include "platform/sstr.h"

#pragma pack(push, 1)
struct user_record {
    field<25> name;                         // 0
    field<24> city;                         // 25
    field<12> password;                     // 49
    field<13> data_phone;                   // 61
    field<13> home_phone;                   // 74
    field<6> last_date_on;                  // 87
    field<5> last_time_on;                  // 93
    char expert_mode;                       // 98
    std::uint8_t other_99;                  // 99
    std::uint8_t option_flags;              // 100
    field<6> scan_date;                     // 101
    std::uint8_t security_level;            // 107
    le16 times_on;                          // 108
    std::uint8_t page_length;               // 110
    le16 uploads;                           // 111
    le16 downloads;                         // 113
    std::uint8_t daily_download_bytes[8];   // 115, MBF double
    field<30> user_comment;                 // 123
    field<30> sysop_comment;                // 153
    le16 minutes_used_today;                // 183
    field<6> expiry_date;                   // 185
    std::uint8_t expired_security_level;    // 191
    std::uint8_t last_conference;           // 192
    std::uint8_t conference_registered[5];  // 193
    std::uint8_t other_198[5];              // 198
    std::uint8_t conference_selected[5];    // 203
    std::uint8_t total_download_bytes[8];   // 208, MBF double
    std::uint8_t total_upload_bytes[8];     // 216, MBF double
    std::uint8_t other_224;                 // 224
    std::uint8_t last_message_read[40][4];  // 225, MBF singles
    std::uint8_t other_385[5];              // 385
    le16 extuser_record_number;             // 390
    std::uint8_t option_flags2;             // 392
    std::uint8_t conference_byte;           // 393
    std::uint8_t file_number;               // 394
    std::uint8_t other_395;                 // 395
    le16 download_k_extra;                  // 396
    le16 last_conference_word;              // 398
};
#pragma pack(pop)
static_assert(sizeof(user_record) == 400);

#pragma pack(push, 1)
struct pcbndx_record {
    le16 user_record_number;
    field<25> name;
};
#pragma pack(pop)
static_assert(sizeof(pcbndx_record) == 27);

struct users_state {
    user_record rec;
    bstr<30> full_name;        // the caller's full name text
    std::int16_t current_security = 0;
    std::int16_t current_conference = 0;
    // The date and time texts of the file file_is_new looked at last.
    bstr<6> file_date;  // yymmdd
    bstr<5> file_time;  // hh:mm
};
extern users_state users;

void users_init();
void read_users_record(std::uint16_t number, user_record& record);
void write_users_record(std::uint16_t number, const user_record& record);
void find_user_by_name(char* name25, user_record& record);
void load_caller_user();
void save_caller_user();
std::uint16_t kbytes_left();
// A file dated at or after the caller's last call (the date and time of the
// user record) is new to the caller.
bool file_is_new(const char* name);
