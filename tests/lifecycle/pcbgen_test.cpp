// The system generator and the file inspector: the files pcbgen writes agree
// with each other and with the door's record layouts, and pcbdump reads them.
#include <cstdio>
#include <cstring>

#include "host/exchange.h"
#include "host/hostcfg.h"
#include "msgentry/entry.h"
#include "platform/sstr.h"
#include "support/numbers.h"
#include "tests/host/host_system.h"

using namespace host_testing;

namespace {

std::string run_output(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::int32_t mbf4_at(const std::string& s, std::size_t offset) {
    return mbf_single_to_long(reinterpret_cast<const std::uint8_t*>(s.data() + offset));
}

class generated_system : public host_system {};

TEST_F(generated_system, users_index_and_extuser_agree) {
    generate(dir.path, "--users 40");
    const std::string users_bytes = read_file(path("USERS"));
    ASSERT_EQ(users_bytes.size(), 40u * 400);
    EXPECT_EQ(users_bytes.substr(0, 25), std::string("SYSOP") + std::string(20, ' '));
    const std::string ext = read_file(path("EXTUSER"));
    ASSERT_EQ(ext.size(), 40u * 569);

    int entries = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string index = read_file(path(std::string("PCBNDX.") + letter));
        ASSERT_EQ(index.size() % 27, 0u) << letter;
        std::string previous;
        for (std::size_t at = 0; at < index.size(); at += 27, ++entries) {
            pcbndx_record e;
            std::memcpy(&e, index.data() + at, 27);
            std::string name(e.name.view());
            EXPECT_EQ(name[0], letter);
            EXPECT_LE(previous, name) << "sorted by name";
            previous = name;
            std::size_t record = e.user_record_number.get();
            ASSERT_GE(record, 1u);
            ASSERT_LE(record, 40u);
            EXPECT_EQ(users_bytes.substr((record - 1) * 400, 25), name);
            user_record u;
            std::memcpy(&u, users_bytes.data() + (record - 1) * 400, 400);
            EXPECT_EQ(ext.substr(u.extuser_record_number.get() * 569u + 5, 25), name);
        }
    }
    EXPECT_EQ(entries, 40);
}

// The message bases follow the host's byte layout: base header, then each
// message's header and text blocks; index entry k is the 1-based record of
// message low + k.
TEST_F(generated_system, message_bases_and_their_indexes) {
    generate(dir.path, "--conferences 2 --messages 7");
    for (const char* base_name : {"MSG0", "MSG1"}) {
        SCOPED_TRACE(base_name);
        const std::string base = read_file(path(base_name));
        const std::string index = read_file(path(std::string(base_name) + ".NDX"));
        ASSERT_EQ(base.size() % 128, 0u);
        ASSERT_EQ(index.size(), 7u * 4);
        EXPECT_EQ(mbf4_at(base, 0), 7);
        EXPECT_EQ(mbf4_at(base, 4), 1);
        EXPECT_EQ(mbf4_at(base, 8), 7);
        EXPECT_EQ(base.substr(16, 6), "      ");
        std::size_t expected_record = 2;
        for (int k = 0; k < 7; ++k) {
            std::int32_t entry = mbf4_at(index, static_cast<std::size_t>(k) * 4);
            ASSERT_EQ(static_cast<std::size_t>(entry), expected_record);
            std::size_t at = static_cast<std::size_t>(entry - 1) * 128;
            ASSERT_LT(at, base.size());
            EXPECT_EQ(mbf4_at(base, at + 1), k + 1);
            int blocks = static_cast<std::uint8_t>(base[at + 9]);
            ASSERT_GE(blocks, 2);
            EXPECT_EQ(static_cast<std::uint8_t>(base[at + 120]), 0xE1);
            std::string text = base.substr(at + 128, static_cast<std::size_t>(blocks - 1) * 128);
            EXPECT_NE(text.find('\xE3'), std::string::npos);
            EXPECT_EQ(text.find_last_not_of(' '), text.rfind('\xE3'));
            expected_record += static_cast<std::size_t>(blocks);
        }
        EXPECT_EQ(expected_record - 1, base.size() / 128);
    }
    const auto cnames = split_lines(read_file(path("CNAMES")));
    ASSERT_EQ(cnames.size(), 2u * 33);
    EXPECT_EQ(cnames[0], "Main Board");
    EXPECT_EQ(cnames[9], dir.path + "/MSG0");
    EXPECT_EQ(cnames[33 + 9], dir.path + "/MSG1");
}

TEST_F(generated_system, empty_message_bases) {
    generate(dir.path, "--conferences 1 --messages 0");
    const std::string base = read_file(path("MSG0"));
    ASSERT_EQ(base.size(), 128u);
    EXPECT_EQ(mbf4_at(base, 0), 0);
    EXPECT_EQ(mbf4_at(base, 4), 0);
    EXPECT_EQ(read_file(path("MSG0.NDX")), "");
}

// With a DOS drive the system lives in DIR/PCB and the door finds it through
// the drive mapping.
TEST_F(generated_system, dos_drive_paths_resolve_through_the_drive_mapping) {
    generate(dir.path, "--dos-drive C");
    const auto lines = split_lines(read_file(dir.file("PCB/PCBOARD.DAT")));
    ASSERT_EQ(lines.size(), 180u);
    EXPECT_EQ(lines[28], "C:\\PCB\\USERS");
    EXPECT_EQ(lines[27], "C:\\PCB");

    freestr(call.caller_log_name);
    reset_door({"DOOR.CFG", "C:\\PCB", "-"}, {{"DOOR_DRIVE_C", dir.path}});
    read_exchange_record();
    read_host_config();
    load_caller_user();
    EXPECT_EQ(trimmed_right(users.rec.name.view()), "JOHN DOE");
    char name[26] = "MARY SMITH               ";
    user_record r;
    find_user_by_name(name, r);
    EXPECT_EQ(trimmed_right(r.name.view()), "MARY SMITH");
}

TEST_F(generated_system, bad_options_are_refused) {
    for (const char* options : {"--users 0", "--caller 9 --users 5", "--conferences 200", "--bogus", "--logon 25:00"}) {
        int status = 0;
        run_output(built_program("pcbgen") + " " + dir.path + " " + options + " 2>/dev/null", &status);
        EXPECT_EQ(status, 2) << options;
    }
}

TEST_F(generated_system, pcbdump_prints_each_kind) {
    generate(dir.path, "--caller 4");
    const std::string dump = built_program("pcbdump");
    int status = 0;
    std::string sys = run_output(dump + " " + path("PCBOARD.SYS"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(sys.find("PCBOARD.SYS, 144 bytes"), std::string::npos) << sys;
    // CP437 shown as UTF-8: byte 157 is the yen sign there (the Nordic
    // code page has its O-slash in that place), byte 146 AE.
    EXPECT_NE(sys.find("\"BJ\xC2\xA5RN S\xC3\x86THER"), std::string::npos) << sys;
    EXPECT_NE(sys.find("user_record_number       4"), std::string::npos) << sys;

    std::string users_text = run_output(dump + " " + path("USERS"));
    EXPECT_NE(users_text.find("USERS, 5 records"), std::string::npos);
    EXPECT_NE(users_text.find("\"MARY SMITH"), std::string::npos);

    std::string json = run_output(dump + " --json " + path("PCBNDX.M") + " " + path("USERS"));
    EXPECT_EQ(json.front(), '[');
    EXPECT_NE(json.find("{\"user_record_number\":3,\"name\":\"MARY SMITH               \"}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"kind\":\"USERS\""), std::string::npos);
    EXPECT_NE(json.find("\"security_level\":110"), std::string::npos);

    // Recognised by size when the name says nothing.
    write_file(path("copy.bin"), read_file(path("PCBOARD.SYS")).substr(0, 128));
    EXPECT_NE(run_output(dump + " " + path("copy.bin")).find("PCBOARD.SYS, 128 bytes"), std::string::npos);
    write_file(path("odd.bin"), std::string(7, 'x'));
    run_output(dump + " " + path("odd.bin") + " 2>/dev/null", &status);
    EXPECT_EQ(status, 1);
}

}  // namespace
