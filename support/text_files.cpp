// The text-file driver: text streams over the file access layer.
#include "support/text_files.h"

#include "platform/dos/dos.h"
#include "platform/process.h"
#include "support/files.h"

namespace {

constexpr std::uint8_t ctrl_z = 0x1A;

}  // namespace

void dos_seek_text_end(int handle) {
    if (!dos_lseek(handle, 0, 2)) return;
    std::uint32_t size = files.seek_result;
    if (size == 0) return;
    std::uint32_t pos = (size - 1) / 128 * 128;
    std::uint8_t block[128];
    std::int32_t n = -1;
    if (dos_lseek(handle, static_cast<std::int32_t>(pos), 0)) n = dos_read(handle, block, sizeof block);
    if (n < 0) {
        // The last block could not be read: append after everything, so
        // that nothing already in the file is overwritten.
        dos_lseek(handle, 0, 2);
        return;
    }
    for (std::int32_t i = 0; i < n && block[i] != ctrl_z; ++i) ++pos;
    dos_lseek(handle, static_cast<std::int32_t>(pos), 0);
}

void assign_text_file(text_stream& s, const char* name) {
    s.name = clean_file_name(name);
    make_current(s.name);
    s.handle = -1;
    s.mode = TEXT_CLOSED;
    s.buf = s.buffer;
    s.buf_size = sizeof s.buffer;
    s.pos = 0;
    s.end = 0;
}

static std::uint16_t open_result_of(const text_stream& s) { return s.handle >= 0 ? 0 : files.open_result; }

static void start_stream(text_stream& s, text_mode mode) {
    s.pos = 0;
    s.end = 0;
    s.mode = s.handle >= 0 ? mode : TEXT_CLOSED;
}

std::uint16_t text_reset(text_stream& s) {
    text_close(s);
    s.handle = dos_open(s.name.c_str(), 0);
    start_stream(s, TEXT_INPUT);
    return open_result_of(s);
}

std::uint16_t text_rewrite(text_stream& s) {
    text_close(s);
    s.handle = dos_create(s.name.c_str());
    start_stream(s, TEXT_OUTPUT);
    return open_result_of(s);
}

std::uint16_t text_append(text_stream& s) {
    text_close(s);
    if (dos_exists(s.name.c_str())) {
        s.handle = dos_open(s.name.c_str(), 2);
        if (s.handle >= 0) {
            dos_seek_text_end(s.handle);
            // Whatever followed the end-of-file mark would otherwise show
            // behind a shorter new text; the file ends where the text does.
            std::uint16_t err;
            platform::file_truncate(s.handle, err);
        }
    } else {
        s.handle = dos_create(s.name.c_str());
    }
    start_stream(s, TEXT_OUTPUT);
    return open_result_of(s);
}

// The output handler: the buffered bytes go to the file.
static void flush_output(text_stream& s) {
    if (s.pos == 0) return;
    std::uint16_t n = s.pos;
    s.pos = 0;
    s.end = 0;
    dos_write(s.handle, s.buf, n);
    if (files.write_short) platform::raise_runtime_error(platform::RTE_DISK_WRITE);
}

void text_close(text_stream& s) {
    if (s.mode == TEXT_CLOSED) return;
    bool was_output = s.mode == TEXT_OUTPUT;
    std::uint16_t pending = was_output ? s.pos : 0;
    s.pos = 0;
    s.end = 0;
    s.mode = TEXT_CLOSED;
    bool short_write = false;
    if (pending) {
        dos_write(s.handle, s.buf, pending);
        short_write = files.write_short;
    }
    dos_close(s.handle);
    s.handle = -1;
    if (short_write) platform::raise_runtime_error(platform::RTE_DISK_WRITE);
}

void text_write(text_stream& s, std::string_view bytes) {
    if (s.mode != TEXT_OUTPUT)
        platform::raise_runtime_error(s.mode == TEXT_CLOSED ? platform::RTE_FILE_NOT_OPEN : platform::RTE_FILE_NOT_OUTPUT);
    while (!bytes.empty()) {
        std::size_t room = s.buf_size - s.pos;
        std::size_t n = bytes.size() < room ? bytes.size() : room;
        std::memcpy(s.buf + s.pos, bytes.data(), n);
        s.pos = static_cast<std::uint16_t>(s.pos + n);
        bytes.remove_prefix(n);
        if (s.pos >= s.buf_size) flush_output(s);
    }
}

void text_write_line(text_stream& s, std::string_view line) {
    text_write(s, line);
    text_write(s, "\r\n");
}

// The input handler: the next buffer full, or nothing at the end of the
// file or after a failed read (which dos_read has reported).
static bool fill_input(text_stream& s) {
    if (s.pos < s.end) return true;
    if (s.mode != TEXT_INPUT) return false;
    std::int32_t n = dos_read(s.handle, s.buf, s.buf_size);
    s.pos = 0;
    s.end = n > 0 ? static_cast<std::uint16_t>(n) : 0;
    return s.end > 0;
}

bool text_eof(text_stream& s) {
    if (!fill_input(s)) return true;
    return s.buf[s.pos] == ctrl_z;
}

char text_read_char(text_stream& s) {
    if (text_eof(s)) return static_cast<char>(ctrl_z);
    return static_cast<char>(s.buf[s.pos++]);
}

bool text_read_line(text_stream& s, sstr& line, std::size_t limit) {
    line.clear();
    if (limit > sstr::capacity) limit = sstr::capacity;
    if (text_eof(s)) return false;
    while (!text_eof(s)) {
        std::uint8_t c = s.buf[s.pos++];
        if (c == '\n') break;
        if (c == '\r') {
            if (!text_eof(s) && s.buf[s.pos] == '\n') ++s.pos;
            break;
        }
        if (line.size() < limit) line += static_cast<char>(c);
    }
    return true;
}

void read_text_line(text_stream& s, sstr& line, std::size_t limit) {
    line.clear();
    std::size_t keep = limit > 0 ? limit - 1 : 0;
    if (keep > sstr::capacity) keep = sstr::capacity;
    bool stored = false;
    for (;;) {
        if (s.pos >= s.end) {
            // One plain read per refill: no retry, no report.
            std::int32_t n = -1;
            if (s.mode == TEXT_INPUT) {
                std::uint16_t err;
                n = platform::file_read(s.handle, s.buf, s.buf_size, err);
            }
            s.pos = 0;
            s.end = n > 0 ? static_cast<std::uint16_t>(n) : 0;
            if (s.end == 0) break;
        }
        std::uint8_t c = s.buf[s.pos];
        if (c == '\n') {
            ++s.pos;
            return;
        }
        if (c == '\r') {
            ++s.pos;
            continue;
        }
        if (c == ctrl_z) {
            ++s.pos;
            break;
        }
        // A full line stops before the next character, which begins the
        // next call's line; a line end right behind it still ends this one.
        if (line.size() >= keep) return;
        ++s.pos;
        line += static_cast<char>(c);
        stored = true;
    }
    if (!stored) line = "\x1A";
}
