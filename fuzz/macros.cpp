// Macro expansion and neutralising on arbitrary text: every expansion ends,
// leaves at most 255 bytes, and gives what the expansion it replaced gives
// (tests/io/macros_reference.h): the same text and page counter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/call.h"
#include "host/conference.h"
#include "host/registration.h"
#include "io/macros.h"
#include "io/output.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/sstr.h"
#include "tests/io/macros_reference.h"

namespace {

void door_state() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    setenv("DOOR_CONSOLE", "none", 1);
    platform::use_virtual_clock({2026, 12, 22, 23, 55, 0, 0});
    const char* argv[] = {"fuzz_macros", "door.cfg", "/tmp", "LOCAL"};
    init_modules(4, argv);
}

constexpr char enter_keys[] =
    "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"
    "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    door_state();
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The first byte sets the scene: colour or plain, and the size of the
    // conference table for "$IFMEMBER-".
    call.graphics_on = (data[0] & 1) != 0;
    conference.highest_conference = static_cast<std::int16_t>(data[0] >> 1);
    conference_entry_flags(registration.table, 2) = 0x80;

    // Every pause (one per visit of "@WAIT@", which the expansion itself may
    // put together) is answered by an Enter typed ahead; both expansions
    // start from the same records and page counter.
    const exchange_record exchange_before = exchange.rec;
    const user_record user_before = users.rec;
    auto scene = [&] {
        exchange.rec = exchange_before;
        users.rec = user_before;
        output.typeahead.assign(std::string_view(enter_keys, sizeof enter_keys - 1));
        output.line_count = 0;
    };

    for (bool neutral : {false, true}) {
        scene();
        sstr text(input);
        if (neutral) neutralise_macros(text);
        else expand_macros(text);
        if (text.size() > 255 || macros.neutralise) std::abort();
        const int line_count = output.line_count;

        scene();
        sstr reference(input);
        if (neutral) macros_reference::neutralise_macros(reference);
        else macros_reference::expand_macros(reference);
        if (!(text == reference) || output.line_count != line_count) std::abort();
    }
    return 0;
}
