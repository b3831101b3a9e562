// The inspector on real host files: the message base written by other
// software, and the files pcbgen and a call of the door make. Each file's
// kind comes from its name, else from its content, and the printout says
// which; passwords never appear.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/e2e/call_harness.h"
#include "tests/e2e/program_run.h"

using namespace testing_support;

namespace {

std::string run(const std::string& args, int* status = nullptr) {
    return program_testing::command_output(built_program("pcbdump") + " " + args + " 2>&1", status);
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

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

// A system after a call: the caller hung up at the subject prompt, so the
// door built its conference cache and wrote the caller log.
struct called_system {
    call_testing::remote_system sys{"--logon 12:00"};
    called_system() {
        sys.door_config("HOST", "NEWS", "M");
        // Ten times as fast: the hang-up's waits pass in a moment.
        call_testing::remote_call call(sys, "@2026-12-22 12:05:00 x10");
        if (!call.wait_for("Subject:")) ADD_FAILURE() << call.received;
        call.hangs_up();
        EXPECT_EQ(call.exit_code(), 0);
    }
};

struct kind_row {
    const char* file;
    const char* own;         // the kind under its own name
    const char* how;         // how that was chosen: a display file's name tells nothing
    const char* by_content;  // the kind a copy under a name nobody claims gets
};

const kind_row kind_rows[] = {
    {"PCBOARD.SYS", "PCBOARD.SYS", "name", "PCBOARD.SYS"},
    {"PCBOARD.DAT", "PCBOARD.DAT", "name", "PCBOARD.DAT"},
    {"USERS", "USERS", "name", "USERS"},
    {"PCBNDX.J", "PCBNDX", "name", "PCBNDX"},
    {"MSG0", "message base", "name", "message base"},
    {"MSG0.NDX", "message index", "name", "message index"},
    {"CNAMES", "conference file", "name", "conference file"},
    {"CONFINFO", "conference cache", "name", "conference cache"},
    {"EXTUSER", "EXTUSER", "name", "EXTUSER"},
    {"USERNET", "node status", "name", "node status"},
    {"CALLER", "caller log", "name", "caller log"},
    {"FSEC", "file-security list", "name", "text"},
    {"QNLMORE", "text", "name", "text"},
    {"DOOR.CFG", "text", "name", "text"},
    {"NEWS", "text", "content", "text"},
    {"LONGNEWS", "text", "content", "text"},
};

TEST(Pcbdump, EachFileOfACalledSystemIsTakenByItsNameAndACopyByItsContent) {
    called_system s;
    for (const kind_row& r : kind_rows) {
        SCOPED_TRACE(r.file);
        std::string path = s.sys.file(r.file);
        ASSERT_TRUE(file_exists(path));
        EXPECT_EQ(first_line(run(path)).rfind(path + ": " + r.own + " (by " + r.how + "), ", 0), 0u) << run(path);
        std::string copy = s.sys.file(std::string("copy-of-") + r.file + ".bin");
        write_file(copy, read_file(path));
        int status = -1;
        std::string out = run(copy, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(first_line(out).rfind(copy + ": " + r.by_content + " (by content), ", 0), 0u) << out;
        EXPECT_NE(run("--json " + copy).find("\"chosen_by\":\"content\""), std::string::npos);
    }
}

// Message bases of every size are message bases: by size alone three
// messages pass for a PCBOARD.SYS with a tail, and twelve for USERS.
TEST(Pcbdump, MessageBasesOfAnySizeAreMessageBases) {
    for (int messages : {0, 1, 3, 12, 40}) {
        SCOPED_TRACE(messages);
        temp_dir dir;
        ASSERT_EQ(std::system((built_program("pcbgen") + " " + dir.path + " --conferences 1 --messages " +
                               std::to_string(messages) + " >/dev/null").c_str()),
                  0);
        std::string out = run(dir.file("MSG0"));
        EXPECT_EQ(first_line(out).rfind(dir.file("MSG0") + ": message base (by name)", 0), 0u) << out;
        write_file(dir.file("base.bin"), read_file(dir.file("MSG0")));
        out = run(dir.file("base.bin"));
        EXPECT_EQ(first_line(out).rfind(dir.file("base.bin") + ": message base (by content)", 0), 0u) << out;
        EXPECT_NE(out.find("high " + std::to_string(messages)), std::string::npos) << out;
    }
}

TEST(Pcbdump, KindOptionOverridesAndUnknownFilesAreRefusedWithAHint) {
    temp_dir dir;
    ASSERT_EQ(std::system((built_program("pcbgen") + " " + dir.path + " >/dev/null").c_str()), 0);
    // A display file read as PCBOARD.SYS because the sysop says so.
    std::string out = run("--kind sys " + dir.file("NEWS"));
    EXPECT_EQ(first_line(out), dir.file("NEWS") + ": PCBOARD.SYS (by option), 241 bytes") << out;
    EXPECT_NE(run("--kind PCBOARD.SYS --json " + dir.file("NEWS")).find("\"chosen_by\":\"option\""),
              std::string::npos);
    // The newer 64-byte index of later hosts: neither its name nor its
    // content is a kind the door knows.
    int status = 0;
    out = run(fixture + "test.idx " + dir.file("USERS"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("test.idx: neither its name nor its content (256 bytes) tells its kind; --kind chooses one"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("USERS (by name), 5 records"), std::string::npos) << out;
    for (const char* bad : {"--kind", "--kind nonsense x", "--frobnicate x", ""}) {
        out = run(bad, &status);
        EXPECT_EQ(status, 2) << bad;
        EXPECT_NE(out.find("Usage: pcbdump"), std::string::npos) << bad;
    }
    out = run(dir.file("NOT-THERE"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("cannot read"), std::string::npos);
}

// PCBOARD.DAT by line number, each line the door reads with its meaning;
// the sysop password only as set or not, in either form.
TEST(Pcbdump, HostConfigurationByLineWithItsMeaningAndNoPassword) {
    temp_dir dir;
    ASSERT_EQ(std::system((built_program("pcbgen") + " " + dir.path + " --node 3 --port NONE >/dev/null").c_str()), 0);
    std::string out = run(dir.file("PCBOARD.DAT"));
    EXPECT_EQ(first_line(out), dir.file("PCBOARD.DAT") + ": PCBOARD.DAT (by name), 180 lines, extended format");
    for (const char* line : {"    2  sysop name ($SYSOP$)", "    3  sysop password                                 (set)",
                             "   29  USERS file", "   52  caller's port: COMn, or NONE (with DOOR_COMn)  \"NONE\"",
                             "   90  networked node                                 \"-1\"",
                             "   91  node number ($NODE$)                           \"3\"",
                             "   53  -                                              \"38400\"",
                             "  180  -  "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    std::string json = run("--json " + dir.file("PCBOARD.DAT"));
    EXPECT_NE(json.find("{\"line\":3,\"meaning\":\"sysop password\",\"value\":\"(set)\"}"), std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"line\":91,\"meaning\":\"node number ($NODE$)\",\"value\":\"3\"}"), std::string::npos);
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    EXPECT_EQ(json.find("SECRET"), std::string::npos);
}

// No password of the system shows in any printout of any of its files.
TEST(Pcbdump, NoPasswordOfACalledSystemIsPrinted) {
    called_system s;
    std::string files;
    for (const kind_row& r : kind_rows) files += " " + s.sys.file(r.file);
    for (const char* form : {"", "--json"}) {
        SCOPED_TRACE(form);
        std::string out = run(std::string(form) + files);
        // The sysop's password SECRET, the callers' PASSn, the
        // file-security list's NONE; "SECRET*" is a file pattern there.
        std::string without_pattern = std::regex_replace(out, std::regex("SECRET\\*"), "");
        EXPECT_EQ(without_pattern.find("SECRET"), std::string::npos);
        EXPECT_FALSE(std::regex_search(out, std::regex("PASS[0-9]"))) << out;
        EXPECT_FALSE(std::regex_search(out, std::regex(",NONE|\"NONE\""))) << out;
        EXPECT_NE(out.find("(set)"), std::string::npos);
    }
}

}  // namespace
