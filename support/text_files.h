// Text streams: a 128-byte buffered text file, opened, read and written
// through the file access layer (support/files.h), so names, retries and
// failure reports are the layer's.
//
// Writing to a stream that is not open for output is a run-time fault (103
// closed, 105 open for input), as is a failed write (101; the buffered bytes
// are dropped first, so closing the stream afterwards does not fail again).
// Reading a stream that is not open for input reads as the end of the file.
// Closing a closed stream does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/sstr.h"

enum text_mode { TEXT_CLOSED, TEXT_INPUT, TEXT_OUTPUT };
struct text_stream {
    int handle = -1;
    text_mode mode = TEXT_CLOSED;
    std::uint8_t buffer[128];
    std::uint8_t* buf = buffer;        // the buffer in use (readbas gives a larger one)
    std::uint16_t buf_size = 128;
    std::uint16_t pos = 0;
    std::uint16_t end = 0;
    path_text name;

    text_stream() = default;
    // A copy uses its own buffer unless the original had a buffer of its own
    // choosing (a dos_getmem block), which the copy then shares.
    text_stream(const text_stream& o) { *this = o; }
    text_stream& operator=(const text_stream& o) {
        if (this == &o) return *this;
        handle = o.handle;
        mode = o.mode;
        std::memcpy(buffer, o.buffer, sizeof buffer);
        buf = o.buf == o.buffer ? buffer : o.buf;
        buf_size = o.buf_size;
        pos = o.pos;
        end = o.end;
        name = o.name;
        return *this;
    }
};
void assign_text_file(text_stream& s, const char* name);
// Open results: 0 on success, otherwise the DOS result (2 missing, 65535 after a report).
std::uint16_t text_reset(text_stream& s);    // open for input
std::uint16_t text_rewrite(text_stream& s);  // create for output
std::uint16_t text_append(text_stream& s);   // open for appending before the Ctrl-Z
void text_close(text_stream& s);
// Writing: bytes go through the buffer; a failed write is a run-time fault.
void text_write(text_stream& s, std::string_view bytes);
void text_write_line(text_stream& s, std::string_view line);  // line then CR LF
// Reads one line of a text file: up to `limit` characters kept, the rest of
// the line skipped, CR LF or LF ends it. False at end of file.
bool text_read_line(text_stream& s, sstr& line, std::size_t limit = 255);
bool text_eof(text_stream& s);   // also true when the next byte is Ctrl-Z
char text_read_char(text_stream& s);  // the next byte; Ctrl-Z at the end of the file
// The fast line reader (limit = capacity + 1); gives "\x1A" at end of file.
void read_text_line(text_stream& s, sstr& line, std::size_t limit);
// Puts an open file at the end of its text: before the first Ctrl-Z of its
// last 128-byte block, where an append goes on.
void dos_seek_text_end(int handle);
