// The message base reader over arbitrary files: base header, index, message
// headers and texts as another program (or a damaged disk) may leave them.
// Every message is stepped to, read, classified and shown, and one message
// is added; nothing may crash, overrun or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/message_display.h"
#include "host/call.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "lifecycle/modules.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgbase/store.h"
#include "platform/clock.h"
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "fuzz/work_dir.h"
#include "platform/sstr.h"

namespace {

const std::string& work_dir() {
    static const std::string dir = [] {
        const char* made = fuzz_work::work_dir();
        if (chdir(made) != 0) std::abort();
        setenv("DOOR_CONSOLE", "none", 1);
        return std::string(made);
    }();
    return dir;
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void read_everything() {
    msgbase.direction = '+';
    msgbase.message_cursor = msgbase.low_message_number;
    for (int step = 0; step < 2000; ++step) {
        find_message(true);
        if (msgbase.header_record_number == -1) break;
        show_message_header();
        mark_message_read();
        msgbase.message_cursor += 1;
    }
    msgbase.direction = '-';
    msgbase.message_cursor = msgbase.high_message_number;
    for (int step = 0; step < 50; ++step) {
        find_message(false);
        if (msgbase.header_record_number == -1) break;
        msgbase.message_cursor -= 1;
    }
    std::memset(msgbase.text_buffer, ' ', 128);
    msgbase.text_buffer[0] = line_separator;
    msgbase.text_length = 128;
    if (lock_message_base() == BASE_OK) {
        store_message();
        unlock_message_base();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = work_dir();
    // Two bytes give the length of the message file; the rest is the index.
    std::size_t split = size >= 2 ? (data[0] | (data[1] << 8)) : 0;
    const std::uint8_t* body = size >= 2 ? data + 2 : data;
    std::size_t body_size = size >= 2 ? size - 2 : 0;
    if (split > body_size) split = body_size;
    write_bytes(dir + "/MSGS", body, split);
    write_bytes(dir + "/MSGS.NDX", body + split, body_size - split);

    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    platform::dos_memory_reset();  // a fatal input leaves its buffers behind
    freestr(call.caller_log_name);  // the door's reset makes a new one
    const char* argv[] = {"zandrel", "DOOR.CFG", ".", "-"};
    init_modules(4, argv);
    users.rec.name.set("SYSOP");
    users.current_security = 110;
    hostcfg.lock_retry_count = 0;
    try {
        if (read_base_header("MSGS")) {
            position_at_last_read();
            allocate_message_buffers();
            open_message_files();
            read_everything();
            close_message_files();
            release_message_buffers();
        }
    } catch (const platform::process_exit& e) {
        if (e.code != 99) __builtin_trap();
    }
    return 0;
}
