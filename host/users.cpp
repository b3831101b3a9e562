// USERS and the PCBNDX name index: the caller's own record for the call, and
// other users found by name.
#include "host/users.h"

#include <cstring>

#include "host/call.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "platform/dos/dos.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "support/bfile.h"
#include "support/dates.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/slots.h"

// Keeps the caller's user record in memory for the call, with the security level and conference
// worked out from it beside it in users. load_caller_user finds the record by the number in the
// exchange record and needs the configuration, exchange and conference data filled first;
// save_caller_user takes the conference's addition back off and writes the record. The download
// allowance and new-file checks read the loaded record, so they come after the load. A search for
// another user goes from name to index entry to record number.
users_state users;

namespace {

constexpr std::uint16_t user_record_size = sizeof(user_record);
constexpr std::uint16_t index_record_size = sizeof(pcbndx_record);
constexpr std::uint16_t index_records_per_read = 150;

sstr users_file_name() { return sstr(hostcfg.users_file.view()); }

// Record numbers are 1-based; 0 would wrap to the last record a 16-bit
// number can reach and so address another user's record.
void check_record_number(std::uint16_t number) {
    if (number != 0) return;
    slots.param_4 = users_file_name().view();
    fatal_error("INVALID RECORD NUMBER, FN=$4$ N=0");
}

}  // namespace

void users_init() { users = users_state{}; }

void read_users_record(std::uint16_t number, user_record& record) {
    check_record_number(number);
    sstr name = users_file_name();
    // Record 1 is at index 0 of the file, hence the subtraction.
    read_file_record(name.c_str(), static_cast<std::uint16_t>(number - 1), &record, user_record_size);
}

void write_users_record(std::uint16_t number, const user_record& record) {
    check_record_number(number);
    sstr name = users_file_name();
    write_file_record(name.c_str(), static_cast<std::uint16_t>(number - 1), &record, user_record_size);
}

void load_caller_user() {
    user_record& r = users.rec;
    read_users_record(exchange.rec.user_record_number.get(), r);

    users.current_security = r.security_level;
    if (hostcfg.subscription_mode && r.expiry_date.b[0] != '0') {
        sstr today = date_yymmdd();
        // Both dates are yymmdd text, so text order is date order: 940311 has expired on 940312,
        // while 940312 still holds that day.
        if (r.expiry_date.view() < today.view().substr(0, 6)) users.current_security = r.expired_security_level;
    }

    // 255 in the one-byte field means the number is in the word field. A word above 32767 turns
    // negative here and falls back to conference 0.
    auto conf = static_cast<std::int16_t>(r.last_conference == 255 ? r.last_conference_word.get() : r.last_conference);
    if (conf < 0 || conf > conference.highest_conference) conf = 0;
    users.current_conference = conf;
    // Added after the expiry check, so the addition also counts on top of an expired level.
    if (conf != 0)
        users.current_security = static_cast<std::int16_t>(users.current_security + conference.rec.added_security.get());

    if (!call.local_mode) users.full_name = trimmed_right(exchange.rec.full_name.view());
}

void save_caller_user() {
    if (users.current_conference != 0)
        users.current_security = static_cast<std::int16_t>(users.current_security - conference.rec.added_security.get());
    // With 0 here a second save does not subtract the addition again.
    users.current_conference = 0;
    write_users_record(exchange.rec.user_record_number.get(), users.rec);
}

void find_user_by_name(char* name25, user_record& record) {
    // A name not found leaves the record all blanks, so its EXTUSER number reads 0x2020, which
    // means no such record.
    std::memset(&record, ' ', sizeof(record));
    if (name25[0] < 'A' || name25[0] > 'Z') return;

    // The Nordic lower-case letters ae, o-slash and a-ring are stored upper
    // case in the index, as code page 865 has them.
    for (int i = 0; i < 25; ++i) {
        switch (static_cast<std::uint8_t>(name25[i])) {
            case 145: name25[i] = static_cast<char>(146); break;
            case 155: name25[i] = static_cast<char>(157); break;
            case 134: name25[i] = static_cast<char>(143); break;
            default: break;
        }
    }

    char index_name[] = "PCBNDX.?";
    // The first letter picks the index file: SMITH is looked up in PCBNDX.S.
    index_name[7] = name25[0];
    path_text path = path_join(hostcfg.user_index_dir.view(), index_name);
    bfile index;
    bfile_open(index, path.c_str(), index_records_per_read, index_record_size);
    if (bfile_status) {
        bfile_close(index);
        return;
    }

    // The sysop is record 1 whatever the index says.
    pcbndx_record entry;
    entry.user_record_number.set(1);
    entry.name.set("SYSOP");
    bool read_any = false;
    for (;;) {
        // The match is tested before the read status, so the preset sysop entry is compared before
        // anything is read.
        if (std::memcmp(entry.name.b, name25, 25) == 0) break;
        if (read_any && bfile_status) break;
        bfile_read(index, &entry);
        read_any = true;
    }
    bfile_close(index);

    if (std::memcmp(entry.name.b, name25, 25) == 0) read_users_record(entry.user_record_number.get(), record);
}

std::uint16_t kbytes_left() {
    const std::int16_t allowed = exchange.rec.download_k_allowed.get_signed();
    if (allowed == 32767) return 32767;
    // With 100 K allowed, 20 extra and 51200 bytes used today, 71680 bytes remain, which is 70 K.
    std::int64_t bytes = (static_cast<std::int64_t>(allowed) + users.rec.download_k_extra.get()) * 1024 -
                         mbf_double_to_long(users.rec.daily_download_bytes);
    std::int64_t k = bytes / 1024;
    if (k < 0) return 0;
    if (k >= 65535) return 65535;
    return static_cast<std::uint16_t>(k);
}

bool file_is_new(const char* name) {
    platform::find_result found{};
    if (!name || !platform::find_first(name, found) || found.directory) return false;
    users.file_date = yymmdd_of(found.year, found.month, found.day);
    users.file_time = hhmm_of(found.hour, found.minute);
    std::string_view last_date = users.rec.last_date_on.view();
    std::string_view last_time = users.rec.last_time_on.view();
    std::string_view date = users.file_date.view();
    if (date > last_date) return true;
    // On the same day an equal time counts as new: after a last call at 14:05, a file of 14:05 is
    // new and one of 14:04 is not.
    return date == last_date && users.file_time.view() >= last_time;
}
