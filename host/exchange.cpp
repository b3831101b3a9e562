// PCBOARD.SYS: read once at start-up, kept in memory while the call runs,
// written back at shutdown with exactly the length it had.
#include "host/exchange.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/call.h"
#include "host/users.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/slots.h"

exchange_state exchange;

namespace {

constexpr std::uint16_t image_size = sizeof(exchange_record);
constexpr std::uint16_t tail_size = sizeof(exchange.tail);
// The excess beyond image and tail moves in pieces that fit one DOS call.
constexpr std::uint32_t excess_chunk = 32768;

void free_excess() {
    std::free(exchange.excess);
    exchange.excess = nullptr;
    exchange.excess_bytes = 0;
}

// A file longer than image and tail: the rest is kept so that the write-back
// gives the host its whole file again. Its size comes from the file itself,
// and the exact reads end the door on a short read rather than let a
// shortened file be written back later.
void read_excess(int handle) {
    const std::uint32_t kept = image_size + tail_size;
    if (!dos_lseek(handle, 0, 2)) return;
    std::uint32_t size = dos_seek_result();
    if (size <= kept || !dos_lseek(handle, static_cast<std::int32_t>(kept), 0)) return;
    std::uint32_t bytes = size - kept;
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!block) throw std::bad_alloc();
    exchange.excess = block;
    exchange.excess_bytes = bytes;
    for (std::uint32_t done = 0; done < bytes;) {
        std::uint32_t n = bytes - done < excess_chunk ? bytes - done : excess_chunk;
        dos_read_exact(handle, block + done, static_cast<std::uint16_t>(n));
        done += n;
    }
}

std::uint16_t bytes_read(std::int32_t n) { return n > 0 ? static_cast<std::uint16_t>(n) : 0; }

// The host leaves the caller block blank (or writes -1) when nobody is
// logged in; such a record must never reach the door's logic.
bool caller_unusable(const exchange_record& r) {
    const auto first = static_cast<std::uint8_t>(r.full_name.b[0]);
    const std::uint8_t* u = r.user_record_number.b;
    return first <= 32 || (u[0] == ' ' && u[1] == ' ') || (u[0] == '-' && u[1] == '1');
}

}  // namespace

void exchange_init() {
    free_excess();
    std::memset(&exchange.rec, ' ', sizeof(exchange.rec));
    std::memset(exchange.tail, 0, sizeof(exchange.tail));
    exchange.image_bytes_read = 0;
    exchange.tail_bytes_read = 0;
    exchange.rec.display_on.set("-1");
    exchange.rec.port_speed.set("19200");
    exchange.rec.connect_speed.set("Local");
}

void read_exchange_record() {
    int handle = dos_open_or_fail(call.exchange_file.c_str(), 0, 9990);
    free_excess();
    std::memset(&exchange.rec, 0, sizeof(exchange.rec));
    exchange.image_bytes_read = bytes_read(dos_read(handle, &exchange.rec, image_size));
    exchange.tail_bytes_read = 0;
    if (exchange.image_bytes_read == image_size) {
        exchange.tail_bytes_read = bytes_read(dos_read(handle, exchange.tail, tail_size));
        if (exchange.tail_bytes_read == tail_size) read_excess(handle);
    }
    dos_close(handle);

    const exchange_record& r = exchange.rec;
    if (caller_unusable(r)) {
        if (call.run_mode == '-' || call.run_mode == 'N' || call.run_mode == 'R')
            dos_unlink(call.reentry_batch_file.c_str());
        slots.param_6w = r.user_record_number.get();
        fatal_error("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }

    call.local_flag = r.connect_speed.b[0] == 'L';
    call.connect_speed_text = trimmed_right(r.connect_speed.view());
    call.graphics_on = r.graphics_mode == 'Y';
    call.first_name_text = trimmed_right(r.first_name.view());
    call.language_extension = trimmed_right(r.language_extension.view());
}

// The file as the door gives it back: image, tail and excess, as long as
// it was when read.
static std::vector<std::uint8_t> exchange_file_bytes() {
    std::vector<std::uint8_t> bytes;
    const auto* image = reinterpret_cast<const std::uint8_t*>(&exchange.rec);
    bytes.insert(bytes.end(), image, image + exchange.image_bytes_read);
    bytes.insert(bytes.end(), exchange.tail, exchange.tail + exchange.tail_bytes_read);
    if (exchange.excess) bytes.insert(bytes.end(), exchange.excess, exchange.excess + exchange.excess_bytes);
    return bytes;
}

[[noreturn]] static void exchange_write_failure(int handle, std::int32_t written, std::size_t count) {
    slots.param_4 = handle_file_name(handle);
    slots.param_5w = static_cast<std::uint16_t>(written);
    slots.param_6w = static_cast<std::uint16_t>(count);
    dos_close(handle);
    fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

void write_exchange_record() {
    exchange.rec.conference_number_word.set(users.rec.last_conference);
    const std::vector<std::uint8_t> bytes = exchange_file_bytes();
    const auto count = static_cast<std::uint32_t>(bytes.size());
    // Written whole: a new file beside the old one, renamed over it, so that
    // the host finds the old record or the new one, never a part.
    int handle = dos_create_replacement(call.exchange_file.c_str());
    if (handle != -1) {
        dos_write_at(handle, 0, bytes.data(), count);
        if (!files.write_short && dos_commit_replacement(handle)) return;
        if (files.write_short) dos_abandon_replacement(handle);
    }
    // No room (or no leave) for a new file there: the same number of bytes
    // over the old ones in one write, which a full disk still takes.
    handle = dos_open(call.exchange_file.c_str(), 2);
    if (handle == -1) open_failure(112);
    std::int32_t written = dos_write_at(handle, 0, bytes.data(), count);
    if (files.write_short) exchange_write_failure(handle, written, count);
    dos_close(handle);
}

void blank_exchange_caller() {
    // Bytes 9 to 127: the caller block the host reads to see who is on.
    std::memset(reinterpret_cast<std::uint8_t*>(&exchange.rec) + 9, ' ', 119);
    write_exchange_record();
}
