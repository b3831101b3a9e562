// Conference registration: the EXTUSER file, the caller's registration
// table and the rules that let a caller into a conference.
#include "msgbase/registration.h"

#include <cstring>

#include "display/macros.h"
#include "lifecycle/call.h"
#include "lifecycle/exchange.h"
#include "lifecycle/logging.h"
#include "msgbase/conference.h"
#include "msgbase/msgbase.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/utilities.h"

// Keeps the caller's flags and last-read numbers for conferences 0 to 129 in one table with two
// sources: the user and exchange records supply conferences 0 to 39, EXTUSER supplies 40 to 129.
// Loading builds the table, selecting a conference tests it and may register the caller in it, and
// saving splits it back. A second copy, taken at load, tells the save whether EXTUSER needs
// writing. Loading must come before selecting or saving, since a save from a cleared table would
// wipe the user record's flags.
registration_state registration;

// Conferences 0 to 129 have entries; the limit the host's maintenance
// program sets for EXTUSER is named in the refusal.
constexpr int last_registered_conference = 40 + extuser_conferences - 1;

void registration_init() {
    std::memset(registration.table, 0, sizeof registration.table);
    std::memset(registration.loaded, 0, sizeof registration.loaded);
    registration.extuser_valid = false;
}

// Counts whole records only: 5790 bytes give 10, and the last 100 bytes are ignored. A failed seek
// counts as an empty file.
static std::uint32_t extuser_records(int handle) {
    if (!dos_lseek(handle, 0, 2)) return 0;
    return dos_seek_result() / extuser_record_size;
}

// A record number that is unset or past the end yields a zeroed image instead of an error.
void read_extuser_record(int handle, std::uint16_t record_number, std::uint8_t* image) {
    if (record_number == no_extuser_record || record_number >= extuser_records(handle)) {
        std::memset(image, 0, registration_image_size);
        return;
    }
    // The file's 569-byte record lacks the 200 bytes of the first forty 5-byte entries, so it is
    // read in two pieces around that gap. The gap itself is left as the caller had it.
    dos_rseek(handle, record_number, extuser_record_size, 0);
    dos_read_exact(handle, image, extuser_head_size);
    dos_read_exact(handle, image + extuser_tail_offset, extuser_record_size - extuser_head_size);
}

void write_extuser_record(int handle, std::uint16_t record_number, const std::uint8_t* image) {
    std::uint32_t records = extuser_records(handle);
    // A number equal to the count is allowed and appends: with 10 records, 10 is written and 11 is
    // fatal.
    if (record_number > records) {
        macros.param_4 = handle >= 2 && handle <= 10 ? files.handle_names[handle].view()
                                                     : files.current_file_name.view();
        macros.param_5w = record_number;
        macros.param_6w = static_cast<std::uint16_t>(records);
        fatal_error("ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    }
    dos_rseek(handle, record_number, extuser_record_size, 0);
    dos_write_exact(handle, image, extuser_head_size);
    dos_write_exact(handle, image + extuser_tail_offset, extuser_record_size - extuser_head_size);
}

static void put_flag(std::uint8_t& flags, std::uint8_t mask, bool on) {
    flags = static_cast<std::uint8_t>(on ? flags | mask : flags & ~mask);
}

// Overwrites entries 0 to 39 from the user and exchange records; other bits in each flag byte
// survive.
void merge_user_conferences(std::uint8_t* image, const user_record& user) {
    for (int i = 0; i < 40; ++i) {
        std::uint8_t& flags = conference_entry_flags(image, i);
        put_flag(flags, conference_registered, bit_get(user.conference_registered, i));
        put_flag(flags, conference_scanned, bit_get(user.conference_selected, i));
        put_flag(flags, conference_joined, bit_get(exchange.rec.conference_flags, i));
        std::memcpy(conference_entry_last_read(image, i), user.last_message_read[i], 4);
    }
}

void split_user_conferences(const std::uint8_t* image, user_record& user) {
    for (int i = 0; i < 40; ++i) {
        // An entry is a flag byte followed by four last-read bytes, so conference 39 starts at
        // byte 314.
        std::uint8_t flags = image[119 + 5 * i];
        bit_set(user.conference_registered, i, flags & conference_registered);
        bit_set(user.conference_selected, i, flags & conference_scanned);
        bit_set(exchange.rec.conference_flags, i, flags & conference_joined);
        std::memcpy(user.last_message_read[i], image + 119 + 5 * i + 1, 4);
    }
}

// Reads a length-prefixed string, capping the length byte so that a damaged one cannot reach past
// the field.
static std::string_view record_text(const std::uint8_t* slot, std::size_t max) {
    std::size_t n = slot[0] < max ? slot[0] : max;
    return std::string_view(reinterpret_cast<const char*>(slot + 1), n);
}

bool select_mail_conference(int n) {
    // Conference 130 would have its entry past the end of the table.
    if (n > last_registered_conference) {
        macros.param_5w = 130;
        log_note("Please use VORNIX11 to adjust EXTUSER for confernces over ($5W$)!", true);
        return false;
    }
    if (n < 0) return false;

    // This must precede the read below, which replaces the record holding the current conference's
    // added security. A caller at 30 with 10 added counts as 20.
    int base_security = users.current_security - conference.rec.added_security.get_signed();
    read_conference_record(static_cast<std::uint16_t>(n));
    conference_record& rec = conference.rec;
    std::uint8_t* table = registration.table;
    // Values above 1 count as 0, which permits automatic registration.
    if (no_auto_register(table) > 1) no_auto_register(table) = 0;

    std::uint8_t& flags = conference_entry_flags(table, n);
    if (!(flags & conference_registered) && no_auto_register(table) == 0) {
        // A zero limit becomes 255. Minimum 20 with maximum 0 admits 20 to 255, while minimum 0
        // with maximum 50 admits nobody.
        int low = rec.register_min_security ? rec.register_min_security : 255;
        int high = rec.register_max_security ? rec.register_max_security : 255;
        if (rec.x_flag || (base_security >= low && base_security <= high)) {
            flags |= conference_registered | conference_scanned;
            if (!rec.x_flag) log_note("Auto Register: @INCONF@", true);
        }
    }
    // Registration alone is not enough: the conference also needs a name and a message file name
    // longer than four characters. On refusal the current conference's record is read back,
    // because the one just read has replaced it.
    if (!(flags & conference_registered) || rec.message_file[0] <= 4 || rec.name[0] == 0) {
        read_conference_record(static_cast<std::uint16_t>(users.current_conference));
        return false;
    }
    if (!read_base_header(record_text(rec.message_file, 31))) return false;

    users.current_conference = static_cast<std::int16_t>(n);
    if (n < 255) {
        users.rec.last_conference = static_cast<std::uint8_t>(n);
    } else {
        users.rec.last_conference = 255;
        users.rec.last_conference_word.set(static_cast<std::uint16_t>(n));
    }
    exchange.rec.conference_number = users.rec.last_conference;
    msgbase.last_read = conference_entry_last_read(table, n);
    position_at_last_read();
    return true;
}

// The name in an EXTUSER image must be the caller's own for the record to
// be used; a record of another user (or none) leaves conferences 40 to 129
// unregistered and is never written.
static bool image_belongs_to_caller(const std::uint8_t* image) {
    return std::memcmp(image + 5, users.rec.name.b, 25) == 0;
}

void load_caller_registration() {
    std::memset(registration.table, 0, sizeof registration.table);
    registration.extuser_valid = false;
    int handle = dos_open(call.extuser_file.c_str(), 0);
    if (handle != -1) {
        read_extuser_record(handle, users.rec.extuser_record_number.get(), registration.table);
        dos_close(handle);
        registration.extuser_valid = users.rec.extuser_record_number.get() != no_extuser_record &&
                                     image_belongs_to_caller(registration.table);
        // Another user's entries must go before the merge, or their registrations would count for
        // this caller.
        if (!registration.extuser_valid) std::memset(registration.table, 0, sizeof registration.table);
    }
    // Copied before the merge, so it holds what EXTUSER gave.
    std::memcpy(registration.loaded, registration.table, sizeof registration.loaded);
    merge_user_conferences(registration.table, users.rec);
}

void save_caller_registration() {
    // Done before the early returns, so conferences 0 to 39 reach the user record even when
    // EXTUSER is not written.
    split_user_conferences(registration.table, users.rec);
    if (!registration.extuser_valid) return;
    const std::uint8_t* now = registration.table;
    const std::uint8_t* then = registration.loaded;
    // Compares just the two pieces the file stores; changes confined to conferences 0 to 39 cause
    // no write.
    if (std::memcmp(now, then, extuser_head_size) == 0 &&
        std::memcmp(now + extuser_tail_offset, then + extuser_tail_offset,
                    registration_image_size - extuser_tail_offset) == 0)
        return;
    int handle = dos_open(call.extuser_file.c_str(), 2);
    if (handle == -1) return;
    write_extuser_record(handle, users.rec.extuser_record_number.get(), registration.table);
    dos_close(handle);
    // Makes a repeated save without further changes skip the file.
    std::memcpy(registration.loaded, registration.table, sizeof registration.loaded);
}
