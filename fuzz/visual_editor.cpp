// The full-screen editor under arbitrary keys.
//
// Input: byte 0 chooses the key source (bit 0: a remote caller's keys waiting
// as typeahead, so the ESC sequences apply; else the sysop keyboard of a
// local caller) and the mode (bit 1: start in overtype), byte 1 the maximum
// lines, byte 2 how many lines of text the message holds already, the rest
// are the keys. Every run ends: a local caller whose keys ran out is treated
// as a call that has ended, a remote one loses its carrier.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "fuzz/key_fuzzing.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/visual.h"
#include "platform/process.h"
#include "platform/sstr.h"

namespace {

void fresh_call() {
    key_fuzzing::start_call("/nonexistent");
    users.rec.page_length = 23;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t op = data[0];
    fresh_call();
    allocate_message_buffers();
    if (!msgbase.lines) std::abort();
    std::memset(msgbase.lines, 0, sizeof(message_line) * message_line_slots);
    entry.max_lines = data[1];
    const int limit = entry.max_lines < 1 ? 1 : entry.max_lines;
    const int filled = data[2] % (limit + 1);
    for (int n = 1; n <= filled; ++n) set_message_line(n, "text of line " + std::to_string(n) + " and then some more words");
    msgbase.line_total = static_cast<std::int16_t>(filled < 1 ? 1 : filled);
    visual_init();
    visual.insert_mode = (op & 0x02) == 0;

    // An extended key the editor has no use for goes to the sysop's keys,
    // which would start a shell or chat; those become Up here.
    std::string keys(reinterpret_cast<const char*>(data + 3), size - 3);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (keys[i] != 0) continue;
        const std::uint8_t scan = static_cast<std::uint8_t>(keys[++i]);
        static const std::uint8_t editor_scans[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 115, 116};
        if (std::find(std::begin(editor_scans), std::end(editor_scans), scan) == std::end(editor_scans)) keys[i] = 72;
    }
    if (!keys.empty() && keys.back() == 0) keys.pop_back();
    if (op & 0x01) {
        call.local_flag = false;
        output.typeahead = keys;
    } else {
        call.local_flag = true;
        platform::keyboard_push(reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());
    }
    try {
        visual_edit();
    } catch (const platform::process_exit&) {
    }

    check(msgbase.line_total >= 1 && msgbase.line_total <= limit);
    for (int n = 1; n <= message_line_slots; ++n) {
        check(msgbase.lines[n - 1].len <= message_line_width);
        if (n > limit) check(msgbase.lines[n - 1].len == 0);
    }
    check(visual.cursor_line >= 1 && visual.cursor_line <= limit);
    check(visual.top_line >= 1 && visual.top_line <= visual.cursor_line);
    check(visual.cursor_line - visual.top_line < visual.window_lines);
    release_message_buffers();
    return 0;
}
