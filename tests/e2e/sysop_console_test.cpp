// The sysop console of the real door on a real terminal: the door runs with
// a tmux pane as its sysop terminal, the keys are sent as that terminal sends
// them, and the status rows are read back from the pane. A remote caller sits
// on the other end of a socketpair handed over as COM1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

using clock_type = std::chrono::steady_clock;

// The caller's end of the line is read while the test waits: the line only
// takes more output once the caller has read what it already holds.
std::function<void()> drain_caller;

// Waits until ready() holds, looking every 20 ms, for at most `seconds`.
bool wait_until(const std::function<bool()>& ready, double seconds = 8) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    for (;;) {
        if (drain_caller) drain_caller();
        if (ready()) return true;
        if (clock_type::now() > deadline) return false;
        poll(nullptr, 0, 20);
    }
}

std::string run_command(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A tmux pane of 80 by 25 on a private server. The pane's own program only
// sleeps, so every key sent to the pane reaches the door that uses its tty.
struct tmux_pane {
    temp_dir socket_dir;  // the server's socket lives and goes with it
    std::string tty;

    tmux_pane() {
        tmux("new-session -d -x 80 -y 25 -s door 'exec sleep 600'");
        tty = tmux("display-message -p -t door '#{pane_tty}'");
        while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
    }
    ~tmux_pane() { tmux("kill-server"); }

    std::string tmux(const std::string& args) const {
        return run_command("tmux -S " + socket_dir.file("tmux") + " -f /dev/null " + args + " 2>/dev/null");
    }
    // The pane's rows, trailing blanks removed; with attributes as escapes.
    std::vector<std::string> rows(bool attributes = false) const {
        std::string text = tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t door");
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start <= text.size() && out.size() < 25) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
            start = end + 1;
        }
        out.resize(25);
        return out;
    }
    std::string row(int r) const { return rows()[static_cast<std::size_t>(r - 1)]; }
    std::string screen() const {
        std::string all;
        for (const auto& r : rows()) all += r + "\n";
        return all;
    }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    bool cursor_visible() const { return tmux("display-message -p -t door '#{cursor_flag}'").rfind("1", 0) == 0; }
    // Key names as tmux knows them (F10, PPage, M-x, Escape ...).
    void keys(const std::string& names) const { tmux("send-keys -t door " + names); }
    // Text typed literally, all in one write.
    void type(const std::string& text) const { tmux("send-keys -t door -l " + shell_quote(text)); }
    // Raw bytes, in one write.
    void bytes(const std::string& raw) const {
        std::string hex;
        char b[8];
        for (unsigned char c : raw) {
            std::snprintf(b, sizeof b, " %02x", c);
            hex += b;
        }
        tmux("send-keys -t door -H" + hex);
    }
};

// A generated system for one call: pcbgen's directory with the door's
// configuration file asking for the comment, so the door waits at the
// subject prompt once it is up.
struct host_system {
    temp_dir dir;
    int caller_number = 0;
    explicit host_system(const std::string& options = "") {
        std::string cmd = built_program("pcbgen") + " " + dir.path + " " + options + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "pcbgen failed";
        write_file(dir.file("DOOR.CFG"), "BIOS\r\nNEWS\r\nM\r\n");
        // PCBOARD.SYS loses the caller after a logoff; remember the record.
        caller_number = exchange_word(23);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string exchange() const { return read_file(file("PCBOARD.SYS")); }
    void set_exchange_byte(std::size_t at, char value) const {
        std::string x = exchange();
        x[at] = value;
        write_file(file("PCBOARD.SYS"), x);
    }
    void set_exchange_word(std::size_t at, int value) const {
        std::string x = exchange();
        x[at] = static_cast<char>(value & 0xFF);
        x[at + 1] = static_cast<char>((value >> 8) & 0xFF);
        write_file(file("PCBOARD.SYS"), x);
    }
    int exchange_word(std::size_t at) const {
        std::string x = exchange();
        return static_cast<std::int16_t>(static_cast<unsigned char>(x[at]) | static_cast<unsigned char>(x[at + 1]) << 8);
    }
    // The caller's USERS record: the exchange record names it.
    std::string caller_record() const {
        int number = caller_number;
        std::string users = read_file(file("USERS"));
        return users.substr(static_cast<std::size_t>(number - 1) * 400, 400);
    }
    void set_caller_security(int level) const {
        int number = caller_number;
        std::string users = read_file(file("USERS"));
        users[static_cast<std::size_t>(number - 1) * 400 + 107] = static_cast<char>(level);
        write_file(file("USERS"), users);
    }
    std::string caller_log() const { return read_file(file("CALLER")); }
};

// The door as a child process on the pane's tty; in a remote call the
// caller's end of a socketpair is COM1.
struct door_call {
    pid_t pid = -1;
    int caller = -1;
    std::string from_door;
    int status = -1;

    // With `clock_start`, the door runs under faketime from that moment on.
    door_call(const host_system& sys, const tmux_pane& pane, bool remote,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              const std::string& clock_start = "") {
        int sv[2] = {-1, -1};
        if (remote && socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        std::string program = built_program("zandrel");
        std::string dir = sys.dir.path;
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            int null = open("/dev/null", O_RDWR);
            int err = open((dir + "/door.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            if (remote) {
                dup2(sv[1], 3);
                setenv("DOOR_COM1", "fd:3", 1);
            }
            setenv("DOOR_CONSOLE", pane.tty.c_str(), 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<std::string> args{program, "DOOR.CFG", dir};
            if (!clock_start.empty()) {
                args.insert(args.begin(), {"faketime", clock_start});
                // faketime preloads its library; a sanitizer build accepts
                // that only when told to.
                const char* asan = std::getenv("ASAN_OPTIONS");
                std::string options = asan ? std::string(asan) + ":" : "";
                setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
            }
            if (!remote) args.push_back("LOCAL");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(121);
        }
        if (remote) {
            close(sv[1]);
            caller = sv[0];
            fcntl(caller, F_SETFL, O_NONBLOCK);
            drain_caller = [this] { received(); };
        }
    }
    ~door_call() {
        if (caller >= 0) drain_caller = nullptr;
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (caller >= 0) close(caller);
    }

    // What the caller has received so far.
    const std::string& received() {
        char buf[4096];
        ssize_t n;
        while (caller >= 0 && (n = read(caller, buf, sizeof buf)) > 0) from_door.append(buf, static_cast<std::size_t>(n));
        return from_door;
    }
    bool caller_saw(const std::string& text) { return received().find(text) != std::string::npos; }
    void caller_types(const std::string& keys) const { (void)!write(caller, keys.data(), keys.size()); }

    bool running() {
        if (pid <= 0) return false;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid = -1;
            return false;
        }
        return true;
    }
    // The exit code once the door has ended (-1 when it is still running
    // after the deadline).
    int exit_code(double seconds = 10) {
        wait_until([&] { return !running(); }, seconds);
        received();
        return status;
    }
    std::string cwd() const {
        char buf[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    }
};

// The status bar is up and the door waits at the comment's subject prompt.
bool at_subject_prompt(const tmux_pane& pane) {
    return wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos && pane.shows("Subject:"); });
}

std::string mask_clock(std::string row) {
    // Both hh:mm texts of page 0 (logon time and the time now) may move on.
    for (std::size_t i = 0; i + 4 < row.size(); ++i)
        if (isdigit(static_cast<unsigned char>(row[i])) && isdigit(static_cast<unsigned char>(row[i + 1])) &&
            row[i + 2] == ':' && isdigit(static_cast<unsigned char>(row[i + 3])) &&
            isdigit(static_cast<unsigned char>(row[i + 4])))
            row.replace(i, 5, "hh:mm");
    return row;
}

class SysopConsole : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(SysopConsole, F9BlanksTheLocalScreenAndF9AgainBringsBackPageZero) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.keys("F9");
    ASSERT_TRUE(wait_until([&] {
        for (const auto& r : pane.rows())
            if (!r.empty()) return false;
        return true;
    })) << pane.screen();
    EXPECT_FALSE(pane.cursor_visible());

    pane.keys("F9");
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos; })) << pane.screen();
    EXPECT_NE(pane.row(25).find("(Home)=Help"), std::string::npos) << pane.screen();
    EXPECT_TRUE(pane.cursor_visible());
    EXPECT_TRUE(door.running());
}

TEST_F(SysopConsole, PgUpWalksTheConferenceMapOfMoreThan150Conferences) {
    host_system sys("--conferences 131");
    {
        // A first run builds the conference cache; it then grows to 151
        // conferences (highest 150) by repeating its last record.
        tmux_pane pane;
        door_call first(sys, pane, false);
        ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    }
    std::string cache = read_file(sys.file("CONFINFO"));
    ASSERT_EQ(cache.size(), 131u * 473u);
    std::string last = cache.substr(cache.size() - 473);
    for (int i = 0; i < 20; ++i) cache += last;
    write_file(sys.file("CONFINFO"), cache);

    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    const std::string pages[] = {
        "1       M.........1.........2.........3.........4.........5.........6.........",
        "1       7.........8.........9........10........11........12........13.........",
        "1      14........15",
        "1       M.........1.........2.........3.........4.........5.........6.........",
    };
    for (const auto& ruler : pages) {
        pane.keys("PPage");
        EXPECT_TRUE(wait_until([&] { return pane.row(24) == ruler; })) << "expected\n" << ruler << "\n" << pane.screen();
        EXPECT_EQ(pane.row(25).rfind(" Areas:", 0), 0u) << pane.screen();
    }
}

// The door's clock starts at 10:00 (faketime), the caller logged on at 10:00
// with the given minutes allowed, so that many minutes are left.
TEST_F(SysopConsole, DownTakesOneMinuteWithThreeLeftAndFiveWithFiveLeft) {
    if (std::system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime is not installed";
    struct {
        int minutes_left;
        const char* shown_after;  // the door's warning on the time left after the key
    } cases[] = {{3, "Automatic disconnect in (2) minutes!"}, {5, "Automatic disconnect in (0) minutes!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes_left) + " minutes left");
        host_system sys;
        sys.set_exchange_word(52, 600);  // logon minute 10:00
        sys.set_exchange_word(61, c.minutes_left);
        for (std::size_t adjust : {54u, 76u, 78u}) sys.set_exchange_word(adjust, 0);
        tmux_pane pane;
        door_call door(sys, pane, true, {}, "2026-12-22 10:00:00");
        ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
        pane.keys("Down");
        ASSERT_TRUE(wait_until([&] { return pane.shows(c.shown_after); })) << pane.screen();
        EXPECT_FALSE(pane.shows(c.minutes_left == 3 ? "(0) minutes" : "(4) minutes")) << pane.screen();
        pane.keys("Enter");  // an empty subject abandons the comment; the door ends
        EXPECT_EQ(door.exit_code(), 0) << pane.screen();
    }
}

TEST_F(SysopConsole, AltXThenAltNLeavesNextAndTheStatusRowShowsIt) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.keys("M-x");
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos &&
                                        pane.row(24).find(":") != std::string::npos &&
                                        pane.row(24).find("X", 60) != std::string::npos; }))
        << pane.screen();
    pane.keys("M-n");
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("N", 60) != std::string::npos; })) << pane.screen();
    EXPECT_EQ(pane.row(24).find("X", 60), std::string::npos);
    // The flag blinks, black on white like the rest of the bar.
    bool blinking = false;
    for (const auto& r : pane.rows(true))
        if (r.find("\x1b[5m") != std::string::npos || r.find(";5m") != std::string::npos || r.find("[5;") != std::string::npos)
            blinking = true;
    EXPECT_TRUE(blinking) << pane.rows(true)[23];

    pane.keys("Enter");
    ASSERT_EQ(door.exit_code(), 0);
    EXPECT_EQ(sys.exchange()[8], 'N');
}

TEST_F(SysopConsole, AltIAskedTwiceWithAnEmptyAnswerAndThenAFileFeedsTheSubject) {
    host_system sys;
    write_file(sys.file("SUBJECT.TXT"), "From a file\r");
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.keys("M-i");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Input from what file:"); })) << pane.screen();
    pane.keys("Enter");
    // The question goes away again and nothing else has changed.
    ASSERT_TRUE(wait_until([&] { return !pane.shows("Input from what file:"); })) << pane.screen();
    EXPECT_TRUE(pane.shows("Subject: (Blank)=abort?"));
    pane.keys("M-i");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Input from what file:"); })) << pane.screen();
    pane.type("SUBJECT.TXT");
    pane.keys("Enter");
    // The subject comes from the file and the comment goes on to its next
    // question.
    EXPECT_TRUE(wait_until([&] { return pane.shows("From a file"); })) << pane.screen();
    EXPECT_TRUE(door.running());
}

TEST_F(SysopConsole, SecurityLevelZeroShowsOnlyTheFlagsOnTheSecondRow) {
    host_system sys;
    sys.set_exchange_byte(4, '-');  // page bell on
    sys.set_exchange_byte(5, '1');
    sys.set_caller_security(0);
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos; })) << pane.screen();
    EXPECT_EQ(pane.row(25).substr(0, 5), "  (B)") << pane.screen();
    EXPECT_EQ(pane.row(25).find("Sec"), std::string::npos) << pane.screen();
}

TEST_F(SysopConsole, F1AndF6ChangeNothing) {
    host_system sys;
    const std::string exchange_before = sys.exchange();
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    const std::string row24 = mask_clock(pane.row(24));
    const std::string row25 = pane.row(25);

    pane.keys("F1");
    pane.keys("F6");
    // Home shows the help page: both keys before it have been handled.
    pane.keys("Home");
    ASSERT_TRUE(wait_until([&] { return pane.row(25).find("F10=Chat") != std::string::npos; })) << pane.screen();
    pane.keys("End");
    ASSERT_TRUE(wait_until([&] { return pane.row(25) == row25; })) << pane.screen();
    EXPECT_EQ(mask_clock(pane.row(24)), row24);
    EXPECT_FALSE(door.caller_saw("\x1b[21~"));

    pane.keys("Enter");
    ASSERT_EQ(door.exit_code(), 0);
    // Every toggle of the exchange record is as the host handed it over.
    EXPECT_EQ(sys.exchange().substr(0, 9), exchange_before.substr(0, 9));
}

TEST_F(SysopConsole, F2InARemoteCallSavesSecurityZeroAndEndsTheCall) {
    host_system sys;
    ASSERT_NE(sys.caller_record()[107], '\0');
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F2");
    ASSERT_EQ(door.exit_code(), 0) << pane.screen();
    EXPECT_EQ(sys.caller_record()[107], '\0');
    EXPECT_NE(sys.caller_log().find("Automatic Lock-Out completed!"), std::string::npos) << sys.caller_log();
    EXPECT_TRUE(door.caller_saw("Automatic Lock-Out completed!"));
}

TEST_F(SysopConsole, F2InALocalCallChangesNothing) {
    host_system sys;
    const std::string users_before = read_file(sys.file("USERS"));
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F2");
    pane.keys("Home");
    ASSERT_TRUE(wait_until([&] { return pane.row(25).find("F10=Chat") != std::string::npos; })) << pane.screen();
    EXPECT_TRUE(door.running());
    EXPECT_FALSE(pane.shows("Lock-Out"));
}

TEST_F(SysopConsole, F8ShowsTheFarewellLogsQuietlyAndEndsTheCall) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F8");
    ASSERT_EQ(door.exit_code(), 0) << pane.screen();
    EXPECT_FALSE(pane.shows("Automatic Disconnect")) << pane.screen();
    EXPECT_TRUE(door.caller_saw("The sysop has ended your call.  Goodbye!")) << door.from_door;
    EXPECT_FALSE(door.caller_saw("Automatic Disconnect"));
    EXPECT_NE(sys.caller_log().find("Automatic Disconnect Completed!"), std::string::npos) << sys.caller_log();
}

TEST_F(SysopConsole, F10ChatWrapsAfterColumn78IgnoresTheCallersEscAndEndsOnTheSysops) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F10");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Press (ESC) to exit chat mode."); })) << pane.screen();
    EXPECT_FALSE(door.caller_saw("Press (ESC) to exit chat mode."));

    door.caller_types("\x1b");
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += static_cast<char>('a' + i % 26);
    door.caller_types(burst);
    // 78 characters on the first line, the other 22 on the next.
    auto has_row = [&](const std::string& text) {
        for (const auto& r : pane.rows())
            if (r == text) return true;
        return false;
    };
    EXPECT_TRUE(wait_until([&] { return has_row(burst.substr(0, 78)) && has_row(burst.substr(78)); })) << pane.screen();
    EXPECT_FALSE(pane.shows("CHAT ended"));

    pane.keys("Escape");
    ASSERT_TRUE(wait_until([&] { return pane.shows("CHAT ended"); })) << pane.screen();
    EXPECT_TRUE(door.running());
    pane.keys("Enter");
    EXPECT_EQ(door.exit_code(), 0);
}

TEST_F(SysopConsole, F5RunsComspecAndComesBackToTheHomeDirectory) {
    host_system sys;
    temp_dir elsewhere;
    std::string script = sys.file("shell.sh");
    write_file(script, "#!/bin/sh\ncd " + elsewhere.path + " || exit 1" +
                           "\npwd > " + elsewhere.file("pwd.txt") + "\nexit 0\n");
    chmod(script.c_str(), 0755);
    tmux_pane pane;
    door_call door(sys, pane, true, {{"COMSPEC", script}});
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F5");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Sysop back from DOS"); })) << pane.screen();
    EXPECT_TRUE(door.caller_saw("Sysop exited to DOS"));
    EXPECT_FALSE(door.caller_saw("Type EXIT to return to"));
    EXPECT_EQ(read_file(elsewhere.file("pwd.txt")), elsewhere.path + "\n");
    EXPECT_EQ(door.cwd(), sys.dir.path);
    ASSERT_TRUE(door.running());
    pane.keys("Enter");
    EXPECT_EQ(door.exit_code(), 0);
}

// Bytes a terminal may send that the door has no use for: sequences it does
// not know, sequences cut short by the ESC wait, and a burst of typing in
// one write. The subject field ends up with exactly the letters typed.
TEST_F(SysopConsole, StrayEscapeSequencesAndBurstsLoseAndDoubleNothing) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.bytes("ab\x1b[99~cd\x1b[1;5Zef\x1b[?1;2cg");
    // A sequence split over two writes is still one sequence.
    pane.bytes("h\x1b[2");
    pane.bytes("3;7~");
    ASSERT_TRUE(wait_until([&] { return pane.shows("abcdefgh"); })) << pane.screen();
    pane.type("0123456789ABCDE");
    ASSERT_TRUE(wait_until([&] { return pane.shows("abcdefgh0123456789ABCDE"); }))
        << pane.screen();
    EXPECT_TRUE(door.running());
    EXPECT_EQ(pane.screen().find("99~"), std::string::npos);
}

}  // namespace
