// Whole comment calls, in the test process on the virtual clock, on a
// generated system with one host file damaged: a directory or a FIFO where
// the file should be. Each ends, or goes on, within a second of virtual time
// with a message that names the file and says what it is; the files the
// door must not change on that way out keep every byte.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "door/door.h"
#include "host/call.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/screen.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// A comment call's keys, all typed ahead: the subject, the line editor, one
// line, the end of the text and S)ave.
const char comment_keys[] = "Damaged files\rN\rfirst line\r\rS\r";

struct call_result {
    int exit_code = -1;
    std::uint64_t virtual_ms = 0;
    std::string door_err;
    std::string screen;  // the local screen's rows run together, so that wrapped lines read whole
    std::string caller_log;
};

// A system made by pcbgen in a temporary directory, the door's current
// directory for the call.
struct host_system {
    temp_dir dir;
    std::string root;

    explicit host_system(const std::string& options = "") {
        std::string cmd = built_program("pcbgen") + " " + dir.path + " --logon 10:30 " + options + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
        root = options.find("--dos-drive") != std::string::npos ? dir.path + "/PCB" : dir.path;
        // No display file: the typed-ahead keys go to the comment alone.
        write_file(file("DOOR.CFG"), "BIOS\r\n\r\nM\r\n");
    }
    std::string file(const std::string& name) const { return root + "/" + name; }

    // Puts a directory or a FIFO where the file is.
    void damage(const std::string& name, const std::string& kind) const {
        std::filesystem::remove(file(name));
        if (kind == "directory")
            std::filesystem::create_directory(file(name));
        else
            ASSERT_EQ(mkfifo(file(name).c_str(), 0644), 0);
    }

    // Runs the door for a remote caller on COM1, a socketpair, with the
    // comment's keys typed ahead; the caller hangs up after them.
    call_result run(const std::string& system_dir = "", std::vector<std::pair<std::string, std::string>> env = {}) {
        signal(SIGPIPE, SIG_IGN);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return {};
        (void)!::write(sv[1], comment_keys, sizeof comment_keys - 1);
        ::shutdown(sv[1], SHUT_WR);
        env.emplace_back("DOOR_COM1", "fd:" + std::to_string(sv[0]));
        // Work files named from the root ("\\1.TXT") land in the system directory.
        env.emplace_back("DOOR_DRIVE_C", root);
        std::string sys = system_dir.empty() ? root : system_dir;
        call_result r;
        {
            inside_dir here(root);
            freestr(call.caller_log_name);  // the module start-up replaces the call state whole
            reset_door({"DOOR.CFG", sys, "-"}, env);
            const char* argv[] = {"zandrel", "DOOR.CFG", sys.c_str(), "-"};
            std::uint64_t before = platform::virtual_elapsed_ms();
            alarm(30);  // a door that blocked for real would end the test here
            r.exit_code = run_door(4, argv);
            alarm(0);
            r.virtual_ms = platform::virtual_elapsed_ms() - before;
        }
        // The door's conventional memory goes back as it would when its
        // process ended (the next call in this process starts afresh); what a
        // door process leaves behind is checked by the whole-binary runs.
        platform::dos_memory_reset();
        ::close(sv[0]);
        ::close(sv[1]);
        for (int row = 1; row <= platform::screen_rows(); ++row) r.screen += platform::screen_row_text(row);
        r.door_err = read_file(file("$door.err"));
        if (std::filesystem::is_regular_file(file("CALLER"))) r.caller_log = read_file(file("CALLER"));
        return r;
    }

    // The bytes of every regular file of the system.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(root))
            if (e.is_regular_file()) all[e.path().filename().string()] = read_file(e.path().string());
        return all;
    }
};

// The call on a healthy system, for the time the damaged ones may add to it.
std::uint64_t healthy_call_ms() {
    static std::uint64_t ms = [] {
        host_system sys;
        call_result r = sys.run();
        EXPECT_EQ(r.exit_code, 0) << r.screen;
        EXPECT_NE(r.caller_log.find("Comment Left: Main Board"), std::string::npos) << r.caller_log;
        return r.virtual_ms;
    }();
    return ms;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Files the door needs to do its work: one that is no file ends the call
// through the fatal path (open failure code in brackets, the name, what it
// is), $door.err gets it, and the exchange and user records are not written
// back, so every other file keeps its bytes.
TEST(damaged_host_files, a_needed_file_that_is_no_file_ends_the_call_at_once_naming_it) {
    // How the door names the file: joined to the system directory it was
    // given, as PCBOARD.DAT names it (a host path), or as named in the
    // current directory.
    enum naming { joined, host_path, plain };
    struct {
        const char* file;
        const char* code;  // as the message shows it
        naming named;
    } cases[] = {
        {"PCBOARD.SYS", "9,990", joined},
        {"PCBOARD.DAT", "108", joined},
        {"DOOR.CFG", "10,000", plain},
        {"USERS", "9,999", host_path},
        {"CNAMES", "107", host_path},
        {"EXTUSER", "101", plain},
        {"CONFINFO", "125", plain},
        {"MSG0.NDX", "201", host_path},
    };
    for (const auto& c : cases) {
        for (const char* kind : {"directory", "FIFO"}) {
            SCOPED_TRACE(std::string(c.file) + " as a " + kind);
            host_system sys;
            sys.damage(c.file, kind);
            auto before = sys.files();
            call_result r = sys.run();
            EXPECT_EQ(r.exit_code, 99) << r.screen;
            EXPECT_LT(r.virtual_ms, 1000u);
            EXPECT_EQ(r.caller_log.find("Carrier Lost"), std::string::npos) << r.caller_log;
            std::string name = c.named == joined      ? upper(sys.root) + "\\" + c.file
                               : c.named == host_path ? sys.file(c.file)
                                                      : c.file;
            std::string what = std::string(kind) == "directory" ? "a directory, not a file" : "a named pipe, not a file";
            std::string message = "Error: [" + std::string(c.code) + "] Can't open: " + name + " (" + what + ")";
            EXPECT_NE(r.door_err.find(" " + message + "\r\n"), std::string::npos) << r.door_err;
            EXPECT_NE(r.screen.find(message), std::string::npos) << r.screen;
            // Every file that was there keeps its bytes (the caller log gains
            // the error line; a message captured as the comment's quote source
            // counts as read, as in every call); the door makes no file but its
            // error log, the caller log, the conference cache and the quote file.
            auto after = sys.files();
            for (const auto& [name, bytes] : before) {
                if (name == "CALLER" || (name == "MSG0" && std::string(c.file) == "EXTUSER")) continue;
                bool same = after.count(name) && after[name] == bytes;
                std::size_t at = 0;
                if (!same && after.count(name))
                    while (at < bytes.size() && at < after[name].size() && bytes[at] == after[name][at]) ++at;
                EXPECT_TRUE(same) << name << " changed at byte " << at;
            }
            for (const auto& [name, bytes] : after) {
                static const std::set<std::string> made = {"$door.err", "CALLER", "CONFINFO", "1.TXT"};
                EXPECT_TRUE(before.count(name) || made.count(name)) << name << " made";
            }
            if (std::string(c.file) == "CNAMES") {
                EXPECT_FALSE(after.count("CONFINFO")) << "an empty cache left behind";
            }
        }
    }
}

// Files the door can do without: one that is no file is reported once on the
// local screen, named, and the call goes on to its normal end; the comment
// is stored unless it is the message base itself that is no file.
TEST(damaged_host_files, a_file_the_door_can_do_without_is_reported_and_the_call_goes_on) {
    struct {
        const char* file;
        const char* options;
        const char* named;  // how the report names it
        bool stored;
    } cases[] = {
        {"USERNET", "--node 1", "", true},  // the node status file of a networked node
        {"CALLER", "", "", true},           // the caller log: its lines are lost, nothing else
        {"PCBNDX.S", "", "\\PCBNDX.S", true},  // the sysop's name index: the name is not found
        {"MSG0", "", "", false},            // the message base: "not available"
    };
    std::uint64_t healthy = healthy_call_ms();
    for (const auto& c : cases) {
        for (const char* kind : {"directory", "FIFO"}) {
            SCOPED_TRACE(std::string(c.file) + " as a " + kind);
            host_system sys(c.options);
            std::string base = read_file(sys.file("MSG0"));
            sys.damage(c.file, kind);
            call_result r = sys.run();
            EXPECT_EQ(r.exit_code, 0) << r.screen;
            EXPECT_LT(r.virtual_ms, healthy + 1000);
            std::string what = std::string(kind) == "directory" ? "A DIRECTORY, NOT A FILE" : "A NAMED PIPE, NOT A FILE";
            std::string name = *c.named ? upper(sys.root) + c.named : sys.file(c.file);
            EXPECT_NE(r.screen.find(" DOS error [" + what + "] on file [" + name + "] during [OPEN]"), std::string::npos)
                << r.screen;
            if (c.stored) {
                EXPECT_GT(read_file(sys.file("MSG0")).size(), base.size()) << "the comment was not stored";
            } else {
                EXPECT_NE(r.screen.find("Sorry, (" + sys.file(c.file) + ") is not available."), std::string::npos);
            }
            EXPECT_TRUE(std::filesystem::exists(sys.file(c.file)));
            EXPECT_FALSE(std::filesystem::is_regular_file(sys.file(c.file)));
        }
    }
}

}  // namespace
