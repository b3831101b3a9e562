// Whole calls of the door binary with a comment to the sysop, killed at
// every write of the call in turn (DOOR_FAULT), or on a disk that is really
// full (a small tmpfs in a mount namespace of its own, where the machine
// allows one; else the seam's full disk): the message base reads consistent
// after each, "Comment Left" is logged only for a message that is there,
// PCBOARD.SYS is whole, and the next writer stores its message at once.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/hostcfg.h"
#include "msgbase/store.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"
#include "tests/msgbase/base_check.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using call_testing::brisk;
using call_testing::caller_leaves_comment;
using call_testing::count_of;
using call_testing::remote_call;
using call_testing::remote_system;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// What every run must leave, killed or not.
void judge_whole_call(const remote_system& sys, const std::vector<base_check::indexed>& before,
                      const std::string& exchange_before) {
    std::string base = sys.file("MSG0");
    door_base::reset_caller(sys.dir);  // the sysop, who sees every message
    EXPECT_EQ(base_check::problems(base), "");
    std::vector<base_check::indexed> now = base_check::messages(base);
    ASSERT_TRUE(now.size() == before.size() || now.size() == before.size() + 1) << now.size();
    bool stored = now.size() == before.size() + 1;
    if (stored) {
        EXPECT_EQ(now.back().lines, (std::vector<std::string>{"first line", "second line", "---", " \xFE Via ZandrelMesg 3.4 "}));
    }
    EXPECT_EQ(base_check::door_numbers(base), base_check::numbers_of(now));
    // Logged only once the message is in; a kill between the two leaves
    // the message without its line, never the line without its message.
    std::string log = file_exists(sys.file("CALLER")) ? read_file(sys.file("CALLER")) : "";
    EXPECT_LE(count_of(log, "Comment Left"), stored ? 1 : 0) << log;
    // PCBOARD.SYS is the host's or the door's, whole: never cut short.
    std::string sys_now = read_file(sys.file("PCBOARD.SYS"));
    ASSERT_EQ(sys_now.size(), exchange_before.size());
    if (sys_now != exchange_before) {
        // The door's: the caller logged off, the caller block blanked.
        EXPECT_EQ(sys_now.substr(9, 119), std::string(119, ' '));
    }
}

// The next writer after a run: a door on the same base stores at once.
void next_writer_stores(const remote_system& sys) {
    std::string base = sys.file("MSG0");
    door_base::reset_caller(sys.dir);
    hostcfg.lock_retry_count = 5;
    std::vector<base_check::indexed> before = base_check::messages(base);
    layout::base b = layout::read_base(base, base + ".NDX");
    door_base::open_base(base);
    std::uint64_t start = platform::virtual_elapsed_ms();
    EXPECT_EQ(door_base::store({"the next writer"}), b.high + 1);
    EXPECT_EQ(platform::virtual_elapsed_ms() - start, 0u);
    door_base::close_base();
    EXPECT_EQ(base_check::problems(base), "");
    EXPECT_EQ(base_check::messages(base).size(), before.size() + 1);
    EXPECT_FALSE(file_exists(base + ".JNL"));
}

}  // namespace

TEST(save_fault_call, killed_at_every_write_of_a_comment_call) {
    unsigned n = 1;
    for (;; ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        ASSERT_LT(n, 80u);
        remote_system sys("--messages 41 --logon 12:00");
        sys.door_config("BIOS", "NEWS", "MG");
        std::vector<base_check::indexed> before = base_check::messages(sys.file("MSG0"));
        std::string exchange_before = sys.exchange();
        remote_call call(sys, brisk, {{"DOOR_FAULT", "write:" + std::to_string(n) + ":kill"},
                                   {"DOOR_FAULT_REPORT", sys.file("fault.txt")}});
        caller_leaves_comment(call);
        int status = call.exit_code();
        bool killed = file_exists(sys.file("fault.txt"));
        judge_whole_call(sys, before, exchange_before);
        next_writer_stores(sys);
        if (!killed) {
            EXPECT_EQ(status, 0) << call.received;
            EXPECT_NE(call.received.find("Comment Left: Main Board # 42"), std::string::npos);
            break;
        }
        // (a killed door: 128 + the signal)
        EXPECT_NE(status, 0) << read_file(sys.file("fault.txt"));
    }
    EXPECT_GE(n, 10u);
    std::printf("a whole comment call makes %u writes\n", n - 1);
}

namespace {

// What a full-disk call left, as the caller and the files tell it.
struct full_disk_run {
    int status = -1;
    bool typed_text = false;
    std::string received, base, index, caller_log, exchange, users, door_err;
};

// The caller of a call on a full disk: S)ave, L)ist the lines, S)ave again,
// A)bort.
const std::vector<std::string> save_list_save_abort = {"S\r", "L\r", "S\r", "A\r"};

void judge_full_disk(const full_disk_run& r, const std::vector<base_check::indexed>& before,
                     const std::string& exchange_before, const std::string& users_before, const std::string& dir) {
    testing_support::temp_dir look;
    write_file(look.file("MSG0"), r.base);
    write_file(look.file("MSG0.NDX"), r.index);
    EXPECT_EQ(base_check::problems(look.file("MSG0")), "");
    std::vector<base_check::indexed> now = base_check::messages(look.file("MSG0"));
    bool stored = now.size() == before.size() + 1;
    EXPECT_TRUE(stored || now.size() == before.size());
    EXPECT_EQ(layout::read_base(look.file("MSG0"), look.file("MSG0.NDX")).lock, "      ");
    EXPECT_EQ(r.received.find("Runtime error"), std::string::npos);
    EXPECT_EQ(r.exchange.size(), exchange_before.size());
    EXPECT_EQ(r.users.size(), users_before.size());
    if (r.status == 99) {
        // Only before the caller typed a line may the full disk end the
        // call (its conference cache or quote file cannot be written), and
        // then with the reason told.
        EXPECT_FALSE(r.typed_text);
        EXPECT_FALSE(stored);
        EXPECT_NE(r.received.find("Fatal Error!  Returning to system..."), std::string::npos) << r.received;
        return;
    }
    EXPECT_EQ(r.status, 0) << r.received.substr(r.received.size() > 2000 ? r.received.size() - 2000 : 0);
    const std::string told = "The disk is full: your message could not be saved.";
    if (stored) {
        EXPECT_NE(r.received.find("Comment Left: Main Board # " + std::to_string(now.back().number)), std::string::npos);
    } else {
        // Told in plain words, back at the prompt, every line still there.
        std::size_t at = r.received.find(told);
        ASSERT_NE(at, std::string::npos) << r.received;
        std::size_t listed = r.received.find("first line", at);
        EXPECT_NE(listed, std::string::npos);
        EXPECT_NE(r.received.find("second line", listed), std::string::npos);
        EXPECT_EQ(r.received.find("Comment Left"), std::string::npos);
        EXPECT_EQ(count_of(r.caller_log, "Comment Left"), 0);
    }
    EXPECT_LE(count_of(r.caller_log, "Comment Left"), stored ? 1 : 0);
    (void)dir;
}

}  // namespace

// A disk that fills up at any point of the call (the seam's full disk from
// the Nth write on): never a torn message, never success told for a message
// not stored, the base never left "LOCKED", the caller back at the prompt
// with every typed line, PCBOARD.SYS and USERS whole, exit 0.
TEST(save_fault_call, disk_full_from_every_write_of_a_comment_call) {
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE("disk full from write " + std::to_string(n));
        ASSERT_LT(n, 80u);
        remote_system sys("--messages 41 --logon 12:00");
        sys.door_config("BIOS", "NEWS", "MG");
        std::vector<base_check::indexed> before = base_check::messages(sys.file("MSG0"));
        std::string exchange_before = sys.exchange(), users_before = read_file(sys.file("USERS"));
        remote_call call(sys, brisk, {{"DOOR_FAULT", "write:" + std::to_string(n) + ":full"},
                                      {"DOOR_FAULT_REPORT", sys.file("fault.txt")}});
        full_disk_run r;
        r.typed_text = caller_leaves_comment(call, save_list_save_abort);
        r.status = call.exit_code();
        r.received = call.received;
        r.base = read_file(sys.file("MSG0"));
        r.index = read_file(sys.file("MSG0.NDX"));
        r.caller_log = file_exists(sys.file("CALLER")) ? read_file(sys.file("CALLER")) : "";
        r.exchange = sys.exchange();
        r.users = read_file(sys.file("USERS"));
        // The report of the full disk comes through the filled disk: look
        // for it before judging.
        bool filled = file_exists(sys.file("fault.txt"));
        judge_full_disk(r, before, exchange_before, users_before, sys.root);
        next_writer_stores(sys);
        if (!filled) break;
    }
}

namespace {

// Moves the main board's message base into BASES beside the system's other
// files (the conference file names it there), so that a disk of its own can
// be mounted under the base alone.
void base_into_its_own_directory(const remote_system& sys) {
    std::string names = read_file(sys.file("CNAMES"));
    std::size_t at = names.find(sys.file("MSG0") + "\r\n");
    ASSERT_NE(at, std::string::npos);
    // (relative: the field holds 31 characters, and the door runs there)
    names.replace(at, sys.file("MSG0").size(), ".\\BASES\\MSG0");
    write_file(sys.file("CNAMES"), names);
    std::filesystem::create_directory(sys.file("BASES"));
    std::filesystem::rename(sys.file("MSG0"), sys.file("BASES/MSG0"));
    std::filesystem::rename(sys.file("MSG0.NDX"), sys.file("BASES/MSG0.NDX"));
}

// Runs a comment call with the message base on a real tmpfs of its own,
// bind-mounted over the base's directory in a mount namespace of a child
// process, with `free_bytes` left on it; the results come back through `out`
// (outside the mount). False when the machine gives no mount namespace.
bool call_on_small_disk(const remote_system& sys, std::uint64_t free_bytes, const std::string& out, full_disk_run& r) {
    const std::string bases = sys.file("BASES");
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        std::string disk = out + "/disk";
        mkdir(disk.c_str(), 0755);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) _exit(77);
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(bases)) fs::copy_file(e.path(), disk + "/" + e.path().filename().string());
        if (mount(disk.c_str(), bases.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(78);
        // Fill the disk, then give back what is to stay free.
        std::string filler = bases + "/FILLER";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string block(4096, 'f');
        off_t size = 0;
        for (;;) {
            ssize_t w = write(fd, block.data(), block.size());
            if (w <= 0) break;
            size += w;
        }
        if (ftruncate(fd, size > off_t(free_bytes) ? size - off_t(free_bytes) : 0) != 0) _exit(79);
        close(fd);
        {
            remote_call call(sys, brisk);
            bool typed = caller_leaves_comment(call, save_list_save_abort);
            int status = call.exit_code();
            write_file(out + "/status", std::to_string(status));
            write_file(out + "/typed", typed ? "1" : "0");
            write_file(out + "/received", call.received);
        }
        for (const char* f : {"BASES/MSG0", "BASES/MSG0.NDX", "CALLER", "PCBOARD.SYS", "USERS", "$door.err"})
            if (file_exists(sys.file(f))) fs::copy_file(sys.file(f), out + "/" + fs::path(f).filename().string());
        _exit(file_exists(bases + "/MSG0.JNL") ? 80 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return false;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "(80: a journal left behind)";
    auto got = [&](const char* f) { return file_exists(out + "/" + f) ? read_file(out + "/" + f) : std::string(); };
    r.status = std::atoi(got("status").c_str());
    r.typed_text = got("typed") == "1";
    r.received = got("received");
    r.base = got("MSG0");
    r.index = got("MSG0.NDX");
    r.caller_log = got("CALLER");
    r.exchange = got("PCBOARD.SYS");
    r.users = got("USERS");
    r.door_err = got("$door.err");
    return true;
}

// Adds message 42, as long as it takes for the message file to end 128
// bytes short of a page: the next message's 256 bytes then find room for
// half of them on a disk with no page free.
void align_base_for_a_short_write(const std::string& base) {
    std::string m = read_file(base), x = read_file(base + ".NDX");
    std::size_t records = m.size() / 128;
    std::size_t blocks = (31 + 64 - (records + 1) % 32) % 32;
    if (blocks == 0) blocks = 32;
    layout::message extra;
    extra.number = 42;
    extra.lines = {"filler"};
    std::string rec = layout::message_records(extra);
    rec.resize((blocks + 1) * 128, ' ');
    rec[9] = static_cast<char>(blocks + 1);
    std::uint8_t b[4];
    layout::put_mbf(std::int32_t(records + 1), b);
    x.append(reinterpret_cast<char*>(b), 4);
    auto* h = reinterpret_cast<std::uint8_t*>(m.data());
    layout::base before = layout::read_base(base, base + ".NDX");
    layout::put_mbf(42, h);
    layout::put_mbf(std::int32_t(before.active + 1), h + 8);
    m += rec;
    write_file(base, m);
    write_file(base + ".NDX", x);
}

}  // namespace

// The same with the message base on a disk that is really full: a small
// tmpfs with no space, one page, and a few pages left.
TEST(save_fault_call, comment_call_with_the_base_on_a_really_full_disk) {
    struct {
        std::uint64_t pages;
        bool aligned;  // the message file 128 bytes short of a page
    } cases[] = {{0, false}, {1, false}, {1, true}, {2, true}, {3, false}, {6, false}};
    for (const auto& c : cases) {
        const std::uint64_t pages = c.pages;
        SCOPED_TRACE(std::to_string(pages) + " pages free" + (c.aligned ? ", the base ending short of a page" : ""));
        remote_system sys("--messages 41 --logon 12:00");
        sys.door_config("BIOS", "NEWS", "MG");
        base_into_its_own_directory(sys);
        if (HasFatalFailure()) return;
        if (c.aligned) align_base_for_a_short_write(sys.file("BASES/MSG0"));
        std::vector<base_check::indexed> before = base_check::messages(sys.file("BASES/MSG0"));
        std::string exchange_before = sys.exchange(), users_before = read_file(sys.file("USERS"));
        testing_support::temp_dir out;
        full_disk_run r;
        if (!call_on_small_disk(sys, pages * 4096, out.path, r)) GTEST_SKIP() << "no mount namespace here";
        judge_full_disk(r, before, exchange_before, users_before, sys.root);
        EXPECT_EQ(r.status, 0);
        const std::string number = c.aligned ? "43" : "42";
        bool stored = r.received.find("Comment Left: Main Board # " + number) != std::string::npos;
        // No page for the journal, or one for it and half the message.
        if (pages == 0 || (pages == 1 && c.aligned)) {
            EXPECT_FALSE(stored);
        }
        if (!stored) {
            EXPECT_NE(r.caller_log.find("Message not saved: disk full"), std::string::npos) << r.caller_log;
            EXPECT_NE(r.door_err.find("Message not saved: disk full ("), std::string::npos) << r.door_err;
        }
        if (pages == 1 && c.aligned) {
            // The journal took the page; the message's write came up short
            // in the message file's last page, with no DOS error.
            EXPECT_NE(r.door_err.find("MSG0)"), std::string::npos) << r.door_err;
        }
        std::printf("%u pages free%s: %s\n", unsigned(pages), c.aligned ? " (base 128 bytes short of a page)" : "",
                    stored ? "stored" : "not stored, the caller told");
    }
}
