// For the benchmarks that save into a message base in-process: a base written
// straight in the file layout, opened as the door's mail run opens it, and the
// one comment each save stores.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "lifecycle/modules.h"
#include "msgbase/msgbase.h"
#include "msgbase/store.h"
#include "msgentry/entry.h"
#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/numbers.h"

namespace door_bench {

// A base MSGS in dir of `messages` messages of one text block each, the last
// numbered `high` (an empty base: high, low and active numbers 0).
inline std::string make_base(const std::string& dir, std::int32_t messages = 0, std::int32_t high = 0) {
    std::string path = dir + "/MSGS";
    std::int32_t low = messages ? high - messages + 1 : 0;
    std::string m(128, ' ');
    long_to_mbf_single(messages ? high : 0, reinterpret_cast<std::uint8_t*>(&m[0]));
    long_to_mbf_single(low, reinterpret_cast<std::uint8_t*>(&m[4]));
    long_to_mbf_single(messages, reinterpret_cast<std::uint8_t*>(&m[8]));
    std::string index;
    std::string record(256, ' ');
    record[9] = 2;
    record[120] = static_cast<char>(message_active);
    record[128] = 'x';
    record[129] = static_cast<char>(line_separator);
    m.reserve(128 + std::size_t(messages) * 256);
    for (std::int32_t i = 0; i < messages; ++i) {
        long_to_mbf_single(low + i, reinterpret_cast<std::uint8_t*>(&record[1]));
        std::uint8_t entry[4];
        long_to_mbf_single(1 + 2 * i + 1, entry);
        index.append(reinterpret_cast<char*>(entry), 4);
        m += record;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << m;
    std::ofstream(path + ".NDX", std::ios::binary | std::ios::trunc) << index;
    return path;
}

// The door's modules started for the sysop in dir, and the base at path open
// as the mail run leaves it before a save.
inline void open_door_base(const std::string& dir, const std::string& path) {
    platform::use_real_clock();
    const char* argv[] = {"zandrel", "NONE", dir.c_str(), "-"};
    init_modules(4, argv);
    users.rec.name.set("SYSOP");
    users.current_security = 110;
    if (!read_base_header(path)) std::abort();
    position_at_last_read();
    allocate_message_buffers();
    open_message_files();
}

// The comment every save stores: a header to the sysop and one text block.
inline void fill_comment() {
    std::memset(msgbase.message_header, ' ', 128);
    msgbase.header.status = '~';
    msgbase.header.active_flag = message_active;
    msgbase.header.to.set("SYSOP");
    msgbase.header.subject.set("BENCH");
    std::memset(msgbase.text_buffer, ' ', 256);
    std::memcpy(msgbase.text_buffer, "A comment for the sysop", 23);
    msgbase.text_buffer[23] = line_separator;
    msgbase.text_buffer[130] = static_cast<char>(line_separator);
    msgbase.text_length = 256;
}

}  // namespace door_bench
