// The line-width ruler of the message editors, as the caller receives it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "io/output.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

namespace {

// Everything the door sends while fn runs, caught in the capture file.
std::string captured(const std::function<void()>& fn) {
    testing_support::temp_dir dir;
    std::string path = dir.file("CAPTURE.TXT");
    assign_text_file(output.capture_file, path.c_str());
    EXPECT_EQ(text_rewrite(output.capture_file), 0);
    output.capture_active = true;
    fn();
    output.capture_active = false;
    text_close(output.capture_file);
    return testing_support::read_file(path);
}

}  // namespace

TEST(Ruler, IndentedOrPlain) {
    testing_support::reset_door({"DOOR.CFG", "C:\\PCB", "LOCAL"});
    struct { int indent, width; const char* ruler; } cases[] = {
        {2, 5, "  (-----)"}, {0, 3, "(---)"}, {-1, 4, "----"}, {0, 0, "()"},
    };
    for (const auto& c : cases) {
        std::string sent = captured([&] { show_ruler(c.indent, c.width); });
        std::size_t at = sent.find(c.ruler);
        ASSERT_NE(at, std::string::npos) << sent;
        EXPECT_EQ(sent.compare(sent.size() - 2, 2, "\r\n"), 0);
        if (c.indent < 0) {
            EXPECT_EQ(sent.find('('), std::string::npos);
        }
    }
}
