// The dispatcher as the door uses it: "C" runs the comment once and returns
// whatever became of it; a main board that cannot be selected takes no
// comment and says so.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/sstr.h"
#include "tests/msgentry/comment_fixture.h"

using namespace comment_test;

namespace {

TEST(comment_dispatch, the_comment_runs_once_whatever_its_end) {
    struct row {
        const char* what;
        std::string keys;
        long high;
    } rows[] = {
        {"saved", "Subj\rN\rx\r\rS\r", 42},
        {"aborted", "Subj\rN\rx\r\rA\rY\r", 41},
        {"abandoned at the subject", "\r", 41},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        comment_call c({}, false);
        // Keys beyond the comment are left for nobody: the dispatcher does
        // not prompt for more mail commands.
        EXPECT_EQ(c.run(r.keys + "R\r"), -1) << c.err();
        EXPECT_EQ(read_stored(c.base).high(), r.high);
        EXPECT_EQ(c.seen.find("Mail Command"), std::string::npos);
        EXPECT_EQ(c.seen.find("Subject:"), c.seen.rfind("Subject:"));
        EXPECT_FALSE(call.logoff_pending);
    }
}

TEST(comment_dispatch, a_main_board_without_its_base_takes_no_comment) {
    comment_call c({}, false);
    std::remove(c.base.c_str());
    EXPECT_EQ(c.run("Subj\rN\rx\r\rS\r"), -1) << c.err();
    // The name is the message file's, as the conference names it.
    const std::string sorry = "Sorry, (" + c.base + ") is not available.";
    EXPECT_NE(c.seen.find(sorry), std::string::npos) << c.seen;
    EXPECT_EQ(c.seen.find("Subject:"), std::string::npos);
    EXPECT_FALSE(testing_support::file_exists(c.base));
    EXPECT_NE(c.caller_log().find("Sorry, (" + c.base), std::string::npos) << c.caller_log();  // cut at 62
}

}  // namespace
