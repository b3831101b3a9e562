// The comment's line editor and its command menu under arbitrary keys: the
// whole message entry (header prompts, typing with word wrap, the menu with
// delete, edit, insert, list, quote, the full-screen editor and save) on a
// base of one message.
//
// Input: byte 0 sets the maximum lines (1 to 32) and the conference's echo
// mode, byte 1 the host's escape setting and the substitutions switch, the
// rest are the caller's keys on the local keyboard. When the keys run out
// the call ends. Afterwards the base is not left locked and a stored
// message has no more lines than allowed, none longer than 80 characters.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/host_fuzzing.h"
#include "fuzz/key_fuzzing.h"
#include "host/conference.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/line_editor.h"
#include "platform/dos/dos.h"
#include "platform/sstr.h"
#include "support/fatal.h"

namespace {

void write_string(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// A base of one message with three lines, so that there is something to
// quote: base header, message header, one text block, index.
void write_base(const std::string& file) {
    const std::string one("\0\0\0\x81", 4), two("\0\0\0\x82", 4), zero(4, '\0');
    std::string base = one + one + one + zero + "      ";
    base = padded(base, 128);
    std::string header = " " + one + zero + "\x02" + "12-01-2610:00" + padded("ALL", 25) + zero + "     " + " " +
                         padded("SYSOP", 25) + padded("QUOTE ME", 25) + std::string(12, ' ') + "\xE1" + " " +
                         std::string(6, ' ');
    std::string text = padded(">> quoted\xE3" "ab> initials\xE3" "plain @USER@ line\xE3", 128);
    write_string(file, base + header + text);
    write_string(file + ".NDX", two);
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return host_fuzzing::initialize(argc, argv, {.system = false});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    host_fuzzing::system_dir();
    const std::string file = "MSGS";
    write_base(file);

    platform::dos_memory_reset();
    key_fuzzing::start_call(".");
    call.local_flag = true;
    call.program_name = "ZandrelMesg";
    call.message_text_file = "\\1.TXT";
    output.sysop_keys_enabled = false;  // they would start the shell
    users.rec.name.set("A CALLER");
    users.full_name = "A CALLER";
    users.current_security = 20;
    users.rec.page_length = 0;
    users.rec.option_flags = 0x08;  // the line editor, without asking
    hostcfg.lock_retry_count = 0;
    hostcfg.max_message_lines = static_cast<std::int16_t>(1 + (data[0] & 0x1F));
    hostcfg.escape_setting = (data[1] & 0x01) != 0;
    conference.rec.echo_mode = static_cast<std::uint8_t>((data[0] >> 5) % 3);
    conference.rec.receiver_only_mode = 0;

    // The sysop keys that start a shell (F5) or end the call (F2 lock-out,
    // F8 disconnect) are not the caller's to press: they become Up, which
    // the full-screen editor takes as a cursor key and the sysop's keys as a
    // minute more. The visual editor hands every other local key it has no
    // use for to the sysop's keys, as the door does.
    std::string keys(reinterpret_cast<const char*>(data + 2), size - 2);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (keys[i] != 0) continue;
        const char scan = keys[++i];
        if (scan == 0x3F || scan == 0x3C || scan == 0x42) keys[i] = 0x48;
    }
    platform::keyboard_push(reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());

    // A run-time fault goes to the runtime error handler, as in the door,
    // and so ends the call through the fatal path.
    try {
        try {
            if (read_base_header(file)) {
                position_at_last_read();
                allocate_message_buffers();
                open_message_files();
                msgbase.substitutions = (data[1] & 0x02) == 0;
                message_entry(ENTRY_COMMENT);
                close_message_files();
                release_message_buffers();
            }
        } catch (const platform::runtime_fault& f) {
            runtime_error_handler(f.number, f.address);
        }
    } catch (const platform::process_exit& e) {
        check(e.code == 99);
    }
    std::ifstream f(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    check(bytes.size() >= 128 && bytes.substr(16, 6) == "      ");
    if (bytes.size() > 3 * 128) {
        // The comment (the records after the one message): at most the
        // maximum lines plus the tear and origin lines, none over 80
        // characters; blanks pad the last block after its last line.
        std::string text = bytes.substr(4 * 128);
        std::size_t end = text.find_last_of('\xE3');
        check(end != std::string::npos);
        std::size_t lines = 0, length = 0;
        for (std::size_t i = 0; i <= end; ++i) {
            if (text[i] == '\xE3') {
                ++lines;
                length = 0;
            } else {
                check(++length <= 80);
            }
        }
        check(lines <= static_cast<std::size_t>(hostcfg.max_message_lines) + 2);
    }
    return 0;
}
