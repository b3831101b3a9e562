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
#include "platform/dos/dos.h"
#include "platform/line/line.h"
#include "platform/console/screen.h"
#include "support/readbas.h"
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
    std::string caller_output;  // what the caller was sent
};

// A system made by pcbgen in a temporary directory (or in `at`), the door's
// current directory for the call. With --dos-drive C the system is in PCB
// below the drive's directory, which DOOR_DRIVE_C names.
struct host_system {
    temp_dir dir;
    std::string drive;  // what DOOR_DRIVE_C stands for
    std::string root;   // where the system's files are

    explicit host_system(const std::string& options = "", const std::string& at = "") {
        drive = at.empty() ? dir.path : at;
        std::string cmd = built_program("pcbgen") + " " + drive + " --logon 10:30 " + options + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
        root = options.find("--dos-drive") != std::string::npos ? drive + "/PCB" : drive;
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
    // comment's keys typed ahead. The caller stays on the line (a hang-up
    // would count before the keys still in the ring); a call that waits for
    // more keys ends at its keyboard time-out, at once on the virtual clock.
    call_result run(const std::string& system_dir = "") {
        std::vector<std::pair<std::string, std::string>> env;
        signal(SIGPIPE, SIG_IGN);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return {};
        (void)!::write(sv[1], comment_keys, sizeof comment_keys - 1);
        env.emplace_back("DOOR_COM1", "fd:" + std::to_string(sv[0]));
        // Work files named from the root ("\\1.TXT") land in the system directory.
        env.emplace_back("DOOR_DRIVE_C", drive);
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
        // The door's open files, line and conventional memory go as they
        // would with its process (a start-up that ended inside PCBOARD.DAT
        // leaves the reader open); the next call in this process starts
        // afresh. What a door process leaves behind is checked by the
        // whole-binary runs.
        readbas_close();
        platform::line_close();
        platform::dos_memory_reset();
        for (;;) {
            pollfd p{sv[1], POLLIN, 0};
            char buf[4096];
            if (::poll(&p, 1, 0) <= 0) break;
            ssize_t n = ::read(sv[1], buf, sizeof buf);
            if (n <= 0) break;
            r.caller_output.append(buf, static_cast<std::size_t>(n));
        }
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

// A PCBOARD.DAT cut short: before the lines the door needs it is refused,
// naming the line; after them the comment is taken with the defaults, 99
// lines to a message and the colour 07h (the end-of-file marker once gave
// no lines at all, so that S saved nothing, and sent Ctrl-Z as a colour).
TEST(damaged_host_files, a_short_host_configuration_is_refused_or_read_with_its_defaults) {
    for (int lines : {60, 100, 108, 109}) {
        SCOPED_TRACE(std::to_string(lines) + " lines of PCBOARD.DAT");
        host_system sys;
        std::string dat = read_file(sys.file("PCBOARD.DAT"));
        std::size_t at = 0;
        for (int i = 0; i < lines; ++i) at = dat.find("\r\n", at) + 2;
        write_file(sys.file("PCBOARD.DAT"), dat.substr(0, at));
        std::string base = read_file(sys.file("MSG0"));
        call_result r = sys.run();
        if (lines < 93) {
            EXPECT_EQ(r.exit_code, 99);
            EXPECT_NE(r.door_err.find("PCBOARD.DAT ends before line 89 (the keyboard time-out), which the door needs"),
                      std::string::npos)
                << r.door_err;
            EXPECT_EQ(read_file(sys.file("MSG0")), base);
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.screen;
            EXPECT_NE(r.screen.find("(72 chars/line, 99 lines maximum)"), std::string::npos) << r.caller_output;
            EXPECT_GT(read_file(sys.file("MSG0")).size(), base.size()) << "the comment was not stored";
            EXPECT_NE(r.caller_log.find("Comment Left: Main Board"), std::string::npos) << r.caller_log;
        }
        EXPECT_EQ(r.screen.find('\x1A'), std::string::npos);
    }
}

// ".." in a DOS name stops at the root of its drive: C:\..\PCB is the
// system on drive C, never the one beside the drive's directory.
TEST(damaged_host_files, dot_dot_never_leaves_the_drive) {
    temp_dir outer;
    host_system beside("", outer.path + "/PCB");
    std::filesystem::create_directory(outer.path + "/drive");
    host_system on_drive("--dos-drive C", outer.path + "/drive");
    auto before = beside.files();
    std::string base = read_file(on_drive.file("MSG0"));
    call_result r = on_drive.run("C:\\..\\PCB");
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_GT(read_file(on_drive.file("MSG0")).size(), base.size()) << "the comment was not stored";
    EXPECT_EQ(beside.files(), before);
}

}  // namespace
