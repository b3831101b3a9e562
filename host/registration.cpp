// Conference registration: the EXTUSER file and the caller's registration
// table.
#include "host/registration.h"

#include <cstring>

#include "host/call.h"
#include "host/exchange.h"
#include "platform/sstr.h"
#include "support/bits.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/slots.h"

// The caller's working image and the snapshot it is compared with at save time. Between load and
// save only table may be changed; altering loaded as well would hide a change from the comparison.
registration_state registration;

void registration_init() {
    std::memset(registration.table, 0, sizeof registration.table);
    std::memset(registration.loaded, 0, sizeof registration.loaded);
    registration.extuser_valid = false;
}

// Counts whole records by seeking to the end, so the file position is lost and a torn tail is left
// out: 1200 bytes give 2 records. A failed seek counts as 0, which makes reads come back as zeros.
static std::uint32_t extuser_records(int handle) {
    if (!dos_lseek(handle, 0, 2)) return 0;
    return dos_seek_result() / extuser_record_size;
}

void read_extuser_record(int handle, std::uint16_t record_number, std::uint8_t* image) {
    if (record_number == no_extuser_record || record_number >= extuser_records(handle)) {
        std::memset(image, 0, registration_image_size);
        return;
    }
    // The count above left the position at the end of the file, so this seek has to come after it.
    dos_rseek(handle, record_number, extuser_record_size, 0);
    dos_read_exact(handle, image, extuser_head_size);
    // Image bytes 119 to 318, the 40 entries of conferences 0 to 39, are not in the file and keep
    // whatever the buffer held before.
    dos_read_exact(handle, image + extuser_tail_offset, extuser_record_size - extuser_head_size);
}

void write_extuser_record(int handle, std::uint16_t record_number, const std::uint8_t* image) {
    std::uint32_t records = extuser_records(handle);
    // A number equal to the count is let through: it lands just behind the last whole record and
    // extends the file by one. A higher one would leave a gap and is refused.
    if (record_number > records) {
        slots.param_4 = handle >= 2 && handle <= 10 ? files.handle_names[handle].view()
                                                     : files.current_file_name.view();
        slots.param_5w = record_number;
        slots.param_6w = static_cast<std::uint16_t>(records);
        fatal_error("ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    }
    // The file record in one piece, in one positioned write.
    std::uint8_t record[extuser_record_size];
    std::memcpy(record, image, extuser_head_size);
    std::memcpy(record + extuser_head_size, image + extuser_tail_offset, extuser_record_size - extuser_head_size);
    dos_write_at_exact(handle, std::uint64_t(record_number) * extuser_record_size, record, extuser_record_size);
}

// Changes just the bits in mask, so the flags of one entry can be set one after another and its
// other bits survive.
static void put_flag(std::uint8_t& flags, std::uint8_t mask, bool on) {
    flags = static_cast<std::uint8_t>(on ? flags | mask : flags & ~mask);
}

// Fills the part of the image that the EXTUSER record does not supply. Conference 3, for example,
// has its flags at byte 134 and its last message read at 135 to 138, copied as raw MBF bytes
// without conversion.
void merge_user_conferences(std::uint8_t* image, const user_record& user) {
    for (int i = 0; i < 40; ++i) {
        std::uint8_t& flags = conference_entry_flags(image, i);
        put_flag(flags, conference_registered, bit_get(user.conference_registered, i));
        put_flag(flags, conference_scanned, bit_get(user.conference_selected, i));
        put_flag(flags, conference_joined, bit_get(exchange.rec.conference_flags, i));
        std::memcpy(conference_entry_last_read(image, i), user.last_message_read[i], 4);
    }
}

// The reverse of the merge. The joined flags go to the exchange record and not to user, so that
// record changes here as well.
void split_user_conferences(const std::uint8_t* image, user_record& user) {
    for (int i = 0; i < 40; ++i) {
        std::uint8_t flags = image[119 + 5 * i];
        bit_set(user.conference_registered, i, flags & conference_registered);
        bit_set(user.conference_selected, i, flags & conference_scanned);
        bit_set(exchange.rec.conference_flags, i, flags & conference_joined);
        std::memcpy(user.last_message_read[i], image + 119 + 5 * i + 1, 4);
    }
}

// The name in an EXTUSER image must be the caller's own for the record to
// be used; a record of another user (or none) leaves conferences 40 to 129
// unregistered and is never written.
static bool image_belongs_to_caller(const std::uint8_t* image) {
    // All 25 bytes count, padding included; the name sits at image bytes 5 to 29.
    return std::memcmp(image + 5, users.rec.name.b, 25) == 0;
}

// Needs the caller's user record in place, as it supplies the record number, the name to check and
// conferences 0 to 39. When EXTUSER cannot be opened, the table holds those conferences alone and
// extuser_valid stays false.
void load_caller_registration() {
    std::memset(registration.table, 0, sizeof registration.table);
    registration.extuser_valid = false;
    int handle = dos_open(call.extuser_file.c_str(), 0);
    if (handle != -1) {
        const std::uint16_t number = users.rec.extuser_record_number.get();
        // A record the file does not hold reads as zeros: it is nobody's,
        // even for a caller whose name field is zeros too, and is never
        // written, so a torn last record is not overwritten.
        const bool in_file = number != no_extuser_record && number < extuser_records(handle);
        read_extuser_record(handle, number, registration.table);
        dos_close(handle);
        registration.extuser_valid = in_file && image_belongs_to_caller(registration.table);
        // Without this, another user's header and conference flags would count as the caller's.
        if (!registration.extuser_valid) std::memset(registration.table, 0, sizeof registration.table);
    }
    // Taken before the merge, so loaded has zeros where conferences 0 to 39 go; the comparison at
    // save time has to skip that range.
    std::memcpy(registration.loaded, registration.table, sizeof registration.loaded);
    merge_user_conferences(registration.table, users.rec);
}

void save_caller_registration() {
    // Comes before the early returns because these conferences live in USERS and must go back even
    // without a usable EXTUSER record.
    split_user_conferences(registration.table, users.rec);
    if (!registration.extuser_valid) return;
    const std::uint8_t* now = registration.table;
    const std::uint8_t* then = registration.loaded;
    if (std::memcmp(now, then, extuser_head_size) == 0 &&
        std::memcmp(now + extuser_tail_offset, then + extuser_tail_offset,
                    registration_image_size - extuser_tail_offset) == 0)
        return;
    int handle = dos_open(call.extuser_file.c_str(), 2);
    // The snapshot stays as it was, so a later save still sees the change.
    if (handle == -1) return;
    // The number must still be the one used at load, since extuser_valid was judged for that
    // record.
    write_extuser_record(handle, users.rec.extuser_record_number.get(), registration.table);
    dos_close(handle);
    std::memcpy(registration.loaded, registration.table, sizeof registration.loaded);
}
