// The line editor and the prompt family under arbitrary keys.
//
// Input: byte 0 chooses the operation and the key source, byte 1 the field
// length, the rest are the keys (typed on the sysop keyboard, or waiting as
// typeahead). When the keys run out the keyboard time-out ends the call, so
// every run ends; so that it ends at once, a door that waits with no keys
// left is treated as a call that has ended.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "fuzz/key_fuzzing.h"
#include "host/users.h"
#include "io/input.h"
#include "io/prompts.h"
#include "platform/process.h"
#include "platform/sstr.h"

namespace {

void fresh_call(std::uint8_t op) {
    key_fuzzing::start_call("/nonexistent");
    call.local_flag = true;
    call.run_mode = (op & 0x40) ? 'K' : '-';
    hostcfg.escape_setting = (op & 0x80) != 0;
    // Sysop keys would start the shell or open files named by the input.
    output.sysop_keys_enabled = false;
    users.rec.page_length = 10;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t op = data[0];
    const int max = data[1];
    fresh_call(op);
    if (op & 0x20) {
        output.typeahead = std::string_view(reinterpret_cast<const char*>(data + 2), size - 2);
    } else {
        platform::keyboard_push(data + 2, size - 2);
    }

    try {
        switch (op & 0x07) {
        case 0:
        case 1: {
            sstr buffer;
            input_line(buffer, max, (op & 0x08) != 0, (op & 0x10) != 0);
            const std::size_t limit = max < 1 ? 1 : static_cast<std::size_t>(max);
            check(buffer.size() <= limit || buffer == "\xE3");
            break;
        }
        case 2:
            ask("Command?", "(Enter)=none? ");
            break;
        case 3: {
            std::uint16_t n = static_cast<std::uint16_t>(max);
            ask_number("Number:", n);
            std::uint8_t b = static_cast<std::uint8_t>(max);
            ask_number_byte("Byte:", b);
            break;
        }
        case 4:
            ask_yes_no("Sure?", (op & 0x08) != 0);
            break;
        case 5:
            output.line_count = static_cast<std::int16_t>(20 + max);
            page_check();
            break;
        case 6: {
            std::uint8_t flags = static_cast<std::uint8_t>(max);
            ask_flag("Flag?", flags, 0x10);
            press_enter();
            break;
        }
        default:
            while (!call.logoff_pending && prompts.pending_command != "Q") {
                ask_transient("Again:", "");
                next_command_word();
            }
            break;
        }
    } catch (const platform::process_exit&) {
    }
    check(prompts.pending_command.size() <= 255);
    return 0;
}
