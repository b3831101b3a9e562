// The system generator and the file inspector: the files pcbgen writes agree
// with each other and with the door's record layouts, and pcbdump reads them;
// pcbgen never replaces a system unasked, and writes a fresh PCBOARD.SYS
// alone for the next call into a system that is there.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "msgentry/entry.h"
#include "platform/dos/dos.h"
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
    for (const char* options :
         {"--users 0", "--caller 9 --users 5", "--conferences 200", "--bogus", "--logon 25:00", "--logon 1a:00",
          "--node 2 --nodes 2", "--port COM9", "--graphics X", "--minutes 0", "--exchange --users 3",
          "--exchange --force", "--exchange --nodes 2", "other-dir"}) {
        int status = 0;
        std::string err = run_output(built_program("pcbgen") + " " + dir.path + " " + options + " 2>&1 >/dev/null",
                                     &status);
        EXPECT_EQ(status, 2) << options;
        EXPECT_NE(err.find("Usage: pcbgen DIR"), std::string::npos) << options << ": " << err;
    }
    EXPECT_FALSE(file_exists(path("PCBOARD.DAT")));
}

TEST_F(generated_system, pcbdump_prints_each_kind) {
    generate(dir.path, "--caller 4");
    const std::string dump = built_program("pcbdump");
    int status = 0;
    std::string sys = run_output(dump + " " + path("PCBOARD.SYS"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(sys.find("PCBOARD.SYS (by name), 144 bytes"), std::string::npos) << sys;
    // CP437 shown as UTF-8: byte 157 is the yen sign there (the Nordic
    // code page has its O-slash in that place), byte 146 AE.
    EXPECT_NE(sys.find("\"BJ\xC2\xA5RN S\xC3\x86THER"), std::string::npos) << sys;
    EXPECT_NE(sys.find("user_record_number       4"), std::string::npos) << sys;

    std::string users_text = run_output(dump + " " + path("USERS"));
    EXPECT_NE(users_text.find("USERS (by name), 5 records"), std::string::npos);
    EXPECT_NE(users_text.find("\"MARY SMITH"), std::string::npos);

    std::string json = run_output(dump + " --json " + path("PCBNDX.M") + " " + path("USERS"));
    EXPECT_EQ(json.front(), '[');
    EXPECT_NE(json.find("{\"user_record_number\":3,\"name\":\"MARY SMITH               \"}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"kind\":\"USERS\""), std::string::npos);
    EXPECT_NE(json.find("\"security_level\":110"), std::string::npos);

    // Recognised by content when the name says nothing.
    write_file(path("copy.bin"), read_file(path("PCBOARD.SYS")).substr(0, 128));
    EXPECT_NE(run_output(dump + " " + path("copy.bin")).find("PCBOARD.SYS (by content), 128 bytes"), std::string::npos);
    write_file(path("odd.bin"), std::string("\x01\x00\x02\x00\x03\x00\xFF", 7));
    run_output(dump + " " + path("odd.bin") + " 2>/dev/null", &status);
    EXPECT_EQ(status, 1);
}

// Every file under a directory with its bytes, by its path below it.
std::map<std::string, std::string> files_under(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = read_file(e.path());
    return files;
}

int run_pcbgen(const std::string& args, std::string* output = nullptr) {
    int status = -1;
    std::string out = run_output(built_program("pcbgen") + " " + args + " 2>&1", &status);
    if (output) *output = out;
    return status;
}

// A system that is there (its message base grown by a call, say) is left
// byte for byte as it is unless --force is given; any one of its files is
// enough to refuse, and files that are no part of a system are no obstacle.
TEST_F(generated_system, an_existing_system_is_never_overwritten_unasked) {
    generate(dir.path, "--messages 6");
    std::string base = read_file(path("MSG0"));
    base.back() = 'Z';  // what a call may have written
    write_file(path("MSG0"), base);
    const auto before = files_under(dir.path);
    std::string out;
    EXPECT_EQ(run_pcbgen(dir.path + " --messages 5", &out), 3);
    EXPECT_NE(out.find("holds a PCBoard system already"), std::string::npos) << out;
    EXPECT_NE(out.find("--force"), std::string::npos) << out;
    EXPECT_EQ(files_under(dir.path), before);

    for (const char* only : {"USERS", "MSG2.NDX", "QNLVIS", "PCBOARD.SYS"}) {
        temp_dir other;
        write_file(other.file(only), "keep");
        EXPECT_EQ(run_pcbgen(other.path, &out), 3) << only;
        EXPECT_NE(out.find(std::string("(") + only + " is there)"), std::string::npos) << out;
        EXPECT_EQ(files_under(other.path), (std::map<std::string, std::string>{{only, "keep"}}));
    }
    temp_dir unrelated;
    write_file(unrelated.file("README"), "mine");
    write_file(unrelated.file("CALLER"), "an old log");
    EXPECT_EQ(run_pcbgen(unrelated.path), 0);
    EXPECT_EQ(read_file(unrelated.file("README")), "mine");
    EXPECT_EQ(read_file(unrelated.file("CALLER")), "an old log");

    // --force writes the system anew, and drops the conference cache the
    // door built from the old conference file (the door never rebuilds one
    // that is there).
    write_file(path("CONFINFO"), std::string(3 * 473, '\0'));
    EXPECT_EQ(run_pcbgen(dir.path + " --force --conferences 1 --messages 5"), 0);
    temp_dir fresh;
    generate(fresh.path, "--conferences 1 --messages 5");
    EXPECT_EQ(read_file(path("MSG0")), read_file(fresh.file("MSG0")));
    EXPECT_EQ(split_lines(read_file(path("CNAMES"))).size(), 33u);
    EXPECT_FALSE(file_exists(path("CONFINFO")));
}

// After a call the door hands PCBOARD.SYS back with the caller block blank;
// --exchange writes a fresh one for the next caller and nothing else, from
// the caller's record in the USERS file PCBOARD.DAT names.
TEST_F(generated_system, exchange_writes_only_a_fresh_pcboard_sys_for_the_named_caller) {
    generate(dir.path, "--users 8");
    std::string users_bytes = read_file(path("USERS"));
    users_bytes.replace(2 * 400, 25, std::string("ZELDA Q PUBLIC") + std::string(11, ' '));
    write_file(path("USERS"), users_bytes);
    std::string sys = read_file(path("PCBOARD.SYS"));
    sys.replace(9, 119, std::string(119, ' '));
    write_file(path("PCBOARD.SYS"), sys);
    auto before = files_under(dir.path);

    std::string out;
    ASSERT_EQ(run_pcbgen(dir.path + " --exchange --caller 3 --logon 09:15 --minutes 45 --graphics N", &out), 0)
        << out;
    EXPECT_NE(out.find("for caller 3 (ZELDA Q PUBLIC)"), std::string::npos) << out;
    auto after = files_under(dir.path);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before)
        if (name != "PCBOARD.SYS") {
            EXPECT_EQ(after[name], bytes) << name;
        }

    const std::string fresh = after["PCBOARD.SYS"];
    ASSERT_EQ(fresh.size(), 144u);
    exchange_record x;
    std::memcpy(&x, fresh.data(), sizeof x);
    EXPECT_EQ(x.user_record_number.get(), 3);
    EXPECT_EQ(trimmed_right(x.full_name.view()), "ZELDA Q PUBLIC");
    EXPECT_EQ(trimmed_right(x.first_name.view()), "ZELDA");
    EXPECT_EQ(x.logon_minute.get(), 9 * 60 + 15);
    EXPECT_EQ(x.logon_time_text.view(), "09:15");
    EXPECT_EQ(x.time_allowed.get(), 45);
    EXPECT_EQ(x.graphics_mode, 'N');
    EXPECT_EQ(trimmed_right(x.connect_speed.view()), "14400");

    // The door takes it as the call of that caller.
    reset_door({"DOOR.CFG", dir.path, "-"});
    read_exchange_record();
    read_host_config();
    load_caller_user();
    EXPECT_EQ(users.full_name.view(), "ZELDA Q PUBLIC");
    EXPECT_FALSE(call.local_flag);
    EXPECT_FALSE(call.graphics_on);
}

// What --exchange cannot do it refuses, leaving PCBOARD.SYS as it was.
TEST_F(generated_system, exchange_refuses_what_would_give_the_door_a_bad_call) {
    generate(dir.path, "--users 4");
    std::string users_bytes = read_file(path("USERS"));
    users_bytes.replace(3 * 400, 25, std::string(25, ' '));
    write_file(path("USERS"), users_bytes);
    const std::string sys = read_file(path("PCBOARD.SYS"));
    struct row {
        std::string args;
        std::string says;
    };
    temp_dir empty;
    const row rows[] = {
        {dir.path + " --exchange --caller 5", "has 4 users; there is no caller 5"},
        {dir.path + " --exchange --caller 4", "has no name"},
        {dir.path + " --exchange --node 2", "not networked, not node 2's"},
        {empty.path + " --exchange", "no PCBoard system in"},
    };
    for (const row& r : rows) {
        std::string out;
        EXPECT_EQ(run_pcbgen(r.args, &out), 1) << r.args;
        EXPECT_NE(out.find(r.says), std::string::npos) << r.args << ": " << out;
        EXPECT_EQ(read_file(path("PCBOARD.SYS")), sys) << r.args;
    }
    set_line(path("PCBOARD.DAT"), 29, dir.path + "/GONE");
    std::string out;
    EXPECT_EQ(run_pcbgen(dir.path + " --exchange", &out), 1);
    EXPECT_NE(out.find("GONE"), std::string::npos) << out;
    EXPECT_EQ(read_file(path("PCBOARD.SYS")), sys);
}

// A system shared by nodes: the shared files once, each node's PCBOARD.DAT
// and PCBOARD.SYS in its own directory; the door started on a node's
// directory is that node, and --exchange --node N writes that node's
// PCBOARD.SYS alone.
TEST_F(generated_system, nodes_share_one_system_from_their_own_directories) {
    generate(dir.path, "--nodes 3 --caller 2");
    EXPECT_FALSE(file_exists(path("PCBOARD.DAT")));
    EXPECT_EQ(read_file(path("USERNET")).size(), 3u * 53);
    const auto node1 = split_lines(read_file(path("NODE1/PCBOARD.DAT")));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string node_dir = path("NODE" + std::to_string(n));
        auto lines = split_lines(read_file(node_dir + "/PCBOARD.DAT"));
        ASSERT_EQ(lines.size(), 180u);
        EXPECT_EQ(lines[89], "-1");
        EXPECT_EQ(lines[90], std::to_string(n));
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i != 90) {
                EXPECT_EQ(lines[i], node1[i]) << "line " << i + 1;
            }

        freestr(call.caller_log_name);
        reset_door({"DOOR.CFG", node_dir, "-"});
        read_exchange_record();
        read_host_config();
        load_caller_user();
        EXPECT_TRUE(hostcfg.networked);
        EXPECT_EQ(hostcfg.node_number.view(), std::to_string(n));
        EXPECT_EQ(std::string(call.caller_log_name.view()), dir.path + "/CALLER" + std::to_string(n));
        EXPECT_EQ(users.full_name.view(), "JOHN DOE");
    }
    const std::string node1_sys = read_file(path("NODE1/PCBOARD.SYS"));
    ASSERT_EQ(run_pcbgen(dir.path + " --exchange --node 2 --caller 3"), 0);
    EXPECT_EQ(read_file(path("NODE1/PCBOARD.SYS")), node1_sys);
    EXPECT_EQ(read_file(path("NODE2/PCBOARD.SYS")).substr(84, 10), "MARY SMITH");
    std::string out;
    EXPECT_EQ(run_pcbgen(dir.path + " --exchange --node 4", &out), 1);
    EXPECT_NE(out.find("no PCBoard system in"), std::string::npos) << out;
}

// On a DOS drive the USERS file is named C:\PCB\USERS: --exchange finds it
// through the drive, as the door does.
TEST_F(generated_system, exchange_on_a_dos_drive_finds_users_through_the_drive) {
    generate(dir.path, "--dos-drive C --nodes 2");
    ASSERT_EQ(run_pcbgen(dir.path + " --dos-drive C --exchange --node 2 --caller 5"), 0);
    EXPECT_EQ(read_file(dir.file("PCB/NODE2/PCBOARD.SYS")).substr(84, 9), "ANNA BERG");
    // A drive the sysop mapped elsewhere is taken as mapped.
    temp_dir elsewhere;
    int status = 0;
    std::string out = run_output("DOOR_DRIVE_C=" + elsewhere.path + " " + built_program("pcbgen") + " " + dir.path +
                                     " --dos-drive C --exchange --node 1 2>&1",
                                 &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("cannot read C:\\PCB\\USERS"), std::string::npos) << out;
    EXPECT_NE(out.find("DOOR_DRIVE_C=" + elsewhere.path), std::string::npos) << out;
}

// Where host paths are too long for the door, the system's names are
// relative to the directory the door runs in; a message base's name must
// still be longer than four characters, or the door takes the conference
// for one without a base and the comment is "not available".
TEST_F(generated_system, relative_names_on_a_long_path_still_name_the_message_bases) {
    const std::string deep = dir.file("a-directory-name-long-enough");
    generate(deep, "--conferences 2");
    const auto cnames = split_lines(read_file(deep + "/CNAMES"));
    for (std::size_t c = 0; c < 2; ++c) {
        const std::string& name = cnames[c * 33 + 9];
        EXPECT_EQ(name, ".\\MSG" + std::to_string(c));
        inside_dir there(deep);
        std::string host;
        std::uint16_t err = 0;
        ASSERT_TRUE(platform::resolve_name(name, host, err)) << name;
        EXPECT_EQ(std::filesystem::canonical(host), std::filesystem::canonical(deep + "/MSG" + std::to_string(c)));
    }
    EXPECT_EQ(split_lines(read_file(deep + "/PCBOARD.DAT"))[28], "USERS");
}

}  // namespace
