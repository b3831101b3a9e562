/*
 * Test helpers that put process-wide state into a known shape and read back what the door did with
 * it. Small guard objects change something in their constructor (current directory, file size
 * limit, a socket pair as the caller's line) and undo it in their destructor, so scope decides how
 * long it holds. reset_door comes first in a test: it clears the DOOR_COM1 variable and
 * initialises the modules that remote_caller then sets up for its own port. From there types()
 * feeds keys in, and received() or the screen helpers give the result.
 */
#include "tests/common/testing.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <glob.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lifecycle/modules.h"
#include "platform/process.h"

namespace testing_support {

temp_dir::temp_dir() {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/zandrel-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

temp_dir::~temp_dir() {
    // The error_code form keeps a failed removal from throwing out of a destructor, which would
    // end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Declare it after the temp_dir it enters: destruction runs in reverse, so the process leaves the
// directory before that is removed.
inside_dir::inside_dir(const std::string& path) {
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

inside_dir::~inside_dir() {
    std::error_code ec;
    std::filesystem::current_path(previous, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file; file_exists
// tells the two apart.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

full_disk::full_disk() {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    saved_limit = r.rlim_cur;
    // Ignored before the limit drops, because the signal's default action kills the process;
    // ignored, the write fails with an error instead. Only the soft limit changes, so the
    // destructor may raise it again without privileges.
    saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    r.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &r);
}

full_disk::~full_disk() {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = static_cast<rlim_t>(saved_limit);
    setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, saved_handler);
}

platform::date_time default_start() { return {2026, 12, 22, 10, 30, 0, 0}; }

// Environment variables the door reads; a test starts with all of them unset.
static const char* const door_variables[] = {
    "RETRY_COUNT", "QNLDEBUG", "CAPFILE", "DSZLOG", "COMSPEC", "EXTUSER", "CONFINFO", "PCB",
    "OVCRT", "COMBASE", "COMIRQ", "NO16550", "TAGLINE", "NOVIA", "ECHOFLAG", "DOOR_ROWS",
    "DOOR_CONSOLE", "DOOR_DOS_MEMORY", "DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4",
    "DOOR_DRIVE_C", "DOOR_DRIVE_D", "DOOR_LPT1", "DOOR_LPT2",
};

void reset_door(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env,
                const platform::date_time& start) {
    // Order matters: everything is unset first, then the console default is set, then env is
    // applied, so a test can override DOOR_CONSOLE too. The variables and the clock are in place
    // before init_modules runs.
    for (const char* v : door_variables) unsetenv(v);
    setenv("DOOR_CONSOLE", "none", 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    platform::use_virtual_clock(start);
    platform::set_virtual_wait_step(platform::default_virtual_wait_step_ms);
    std::vector<const char*> argv;
    argv.push_back("zandrel");
    for (const auto& a : args) argv.push_back(a.c_str());
    init_modules(static_cast<int>(argv.size()), argv.data());
}

// Only process_exit is caught; any other exception passes on to the test framework.
int exit_code_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const platform::process_exit& e) {
        return e.code;
    }
    return -1;
}

std::string built_program(const std::string& name) {
    const char* dir = std::getenv("ZANDREL_BINARY_DIR");
    std::string base = dir ? dir : ZANDREL_BINARY_DIR;
    return base + "/" + name;
}

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) gives 137; one that exits with 137 itself looks the same.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_now(int fd) {
    std::string got;
    char buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The zero timeout makes poll return at once, and reading only on POLLIN keeps read from
        // blocking. At end of file POLLIN stays set and read returns 0, which ends the loop below.
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace testing_support

#include "host/call.h"
#include "platform/console/screen.h"

namespace testing_support {

std::string screen_text(int row) {
    std::string s(platform::screen_row_text(row));
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

void set_caller(bool remote, bool graphics) {
    call.local_flag = !remote;
    call.graphics_on = graphics;
}

}  // namespace testing_support

namespace testing_support {

bool screen_contains(const std::string& text) {
    // Rows are searched one at a time, so text that wraps onto the next row is not found.
    for (int row = 1; row <= platform::screen_rows(); ++row)
        if (std::string(platform::screen_row_text(row)).find(text) != std::string::npos) return true;
    return false;
}

void write_host_config(const std::string& dir, const std::vector<std::pair<int, std::string>>& lines) {
    std::vector<std::string> text(180);
    text[0] = "PCBoard Version 14.5 14 5";  // "14" at columns 21-22
    for (const auto& [n, value] : lines) text[n - 1] = value;
    std::string bytes;
    for (const auto& l : text) bytes += l + "\r\n";
    write_file(dir + "/PCBOARD.DAT", bytes);
}

void write_users(const std::string& path, const std::vector<std::string>& names) {
    std::string bytes;
    for (const auto& name : names) {
        std::string record(400, ' ');
        // Replacing as many bytes as the name has keeps the record at 400, so the fixed offsets
        // below hold. A name must end before offset 107 or the fields overwrite it.
        record.replace(0, name.size(), name);
        record[107] = 110;                      // security level
        record[110] = 23;                       // page length
        record.replace(185, 6, "0     ");       // no expiry
        record[192] = 0;                        // last conference
        // Zero bytes, not the blanks the record was filled with: a blank is 32 when read as a
        // number.
        for (int i = 193; i < 390; ++i) record[i] = 0;
        record[390] = ' ';
        record[391] = ' ';
        record[392] = 0;
        record[393] = 0;
        record[394] = 1;                        // file number
        for (int i = 395; i < 400; ++i) record[i] = 0;
        bytes += record;
    }
    write_file(path, bytes);
}

}  // namespace testing_support

#include <signal.h>
#include <sys/socket.h>

#include "io/serial.h"
#include "platform/line/line.h"
#include "platform/sstr.h"

namespace testing_support {

remote_caller::remote_caller() {
    // After hangs_up a write to the socket would raise SIGPIPE and kill the test program; ignored,
    // it is just a failed write. This stays in force after the object is gone.
    signal(SIGPIPE, SIG_IGN);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair failed");
    door_fd = sv[0];
    peer = sv[1];
    // Set before com_open below, and after reset_door, which would unset it.
    setenv("DOOR_COM1", ("fd:" + std::to_string(door_fd)).c_str(), 1);
    call.local_flag = false;
    serial.port_number = 1;
    // The direct UART driver: it queues output and writes it in blocks, so a
    // test can read a long display after it was sent. (The BIOS driver sends
    // each byte on its own, which fills a socket nobody reads at once.)
    serial.bios_driver = false;
    com_open();
}

remote_caller::~remote_caller() {
    com_close();
    serial.port_number = 0;
    if (door_fd >= 0) close(door_fd);
    if (peer >= 0) close(peer);
}

// Bytes are consumed as they are read, so a second call returns only what arrived since the first.
// After hangs_up the descriptor is -1, which poll ignores, and the result is empty.
std::string remote_caller::received() {
    com_drain();
    std::string got;
    // The line writes its buffer out as the door idles; read until it has
    // nothing more to give.
    for (int quiet = 0; quiet < 50;) {
        platform::wait_for_ms(10);
        std::string more = read_now(peer);
        got += more;
        // New bytes or output still queued start the count again; it takes 50 quiet rounds of 10
        // ms in a row, 500 ms, to finish.
        quiet = !more.empty() || platform::line_pending_output() > 0 ? 0 : quiet + 1;
    }
    return got;
}

void remote_caller::types(const std::string& keys) {
    if (write(peer, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("write to the door failed");
}

void remote_caller::hangs_up() {
    if (peer >= 0) close(peer);
    // Marks the end as closed, so the destructor does not close a descriptor number that may have
    // been reused.
    peer = -1;
}

}  // namespace testing_support

namespace testing_support {

std::string faketime_library() {
    glob_t found{};
    std::string path;
    if (::glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        path = found.gl_pathv[0];
    else if (::access("/usr/lib/faketime/libfaketime.so.1", R_OK) == 0)
        path = "/usr/lib/faketime/libfaketime.so.1";
    ::globfree(&found);
    return path;
}

void preload_faketime(const std::string& spec) {
    const std::string library = faketime_library();
    // Existing values are kept: a preload of "a.so" becomes the library, a colon and "a.so", and
    // earlier sanitizer options stay ahead of the added one.
    const char* preload = std::getenv("LD_PRELOAD");
    ::setenv("LD_PRELOAD", (preload && *preload ? library + ":" + preload : library).c_str(), 1);
    ::setenv("FAKETIME", spec.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    ::setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
}

}  // namespace testing_support
