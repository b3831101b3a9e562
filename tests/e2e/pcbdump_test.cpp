// The inspector on real host files: the message base written by other
// software, and the files pcbgen makes. Passwords never appear.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

std::string run(const std::string& args) {
    std::string command = built_program("pcbdump") + " " + args + " 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

const std::string fixture = std::string(ZANDREL_SOURCE_DIR) + "/tests/data/real-msgbase/";

TEST(Pcbdump, ShowsTheFourMessagesOfTheRealBase) {
    std::string out = run(fixture + "test " + fixture + "test.ndx");
    EXPECT_NE(out.find("high 4  low 1  active 4"), std::string::npos) << out;
    for (const char* text : {"message 1 (record 2", "status '%'", "| Test Message", "message 2 (record 4",
                             "reply 'R'", "read 240405 22:22", "| Hello World!", "status '$'",
                             "subject \"Another message", "message 4 (record 8", "refer 2", "| Reply Msg",
                             "entry 3: record 8"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    EXPECT_EQ(out.find("GROUPPW"), std::string::npos);
}

TEST(Pcbdump, JsonOfAGeneratedSystemHidesPasswords) {
    temp_dir dir;
    ASSERT_EQ(std::system((built_program("pcbgen") + " " + dir.path + " >/dev/null").c_str()), 0);
    std::string out = run("--json " + dir.file("USERS") + " " + dir.file("PCBOARD.SYS") + " " + dir.file("EXTUSER"));
    EXPECT_EQ(out.front(), '[');
    EXPECT_NE(out.find("\"kind\":\"USERS\""), std::string::npos);
    EXPECT_NE(out.find("\"kind\":\"EXTUSER\""), std::string::npos);
    EXPECT_NE(out.find("\"password\":\"(set)\""), std::string::npos);
    // The file itself holds the passwords; the dump must not.
    std::string users = read_file(dir.file("USERS"));
    std::string first_password = users.substr(49, 12);
    while (!first_password.empty() && first_password.back() == ' ') first_password.pop_back();
    ASSERT_FALSE(first_password.empty());
    EXPECT_EQ(out.find(first_password), std::string::npos);
}

}  // namespace
