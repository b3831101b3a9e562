// Shared set-up of the host-file fuzz targets: a system directory of their
// own as the current directory, no sysop terminal, the virtual clock (the
// fatal path's pause passes at once), and a fresh door state per input.
// A target's LLVMFuzzerInitialize is initialize(); each input starts with
// start_door(), start_door_on_system() or door_starts().
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/work_dir.h"
#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "lifecycle/modules.h"
#include "lifecycle/startup.h"
#include "platform/clock.h"
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/readbas.h"

namespace host_fuzzing {

inline const std::string& system_dir() {
    static const std::string dir = [] {
        const char* made = fuzz_work::work_dir();
        if (chdir(made) != 0) std::abort();
        setenv("DOOR_CONSOLE", "none", 1);
        return std::string(made);
    }();
    return dir;
}

// The targets work in a directory of their own (the fatal path writes
// $door.err to the current directory), so the corpus directories named on
// the command line are made absolute first.
inline void absolute_arguments(int* argc, char*** argv) {
    static std::string kept[64];
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return;
    for (int i = 1; i < *argc && i < 64; ++i) {
        const char* a = (*argv)[i];
        if (a[0] == '-' || a[0] == '/') continue;
        kept[i] = std::string(buf) + "/" + a;
        (*argv)[i] = kept[i].data();
    }
    system_dir();
}

inline void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A file of the system, by the name the door is given: relative to the
// target's directory, its current one, so that no name the door keeps is
// cut short by a long path.
inline std::string file(const std::string& name) {
    system_dir();
    return name;
}

inline void write_string(const std::string& path, const std::string& bytes) {
    write_bytes(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

inline bool is_regular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// One USERS record: the name, security, page length, no expiry, EXTUSER
// record `extuser` (0-based), the rest as a new record has it.
inline std::string users_record_bytes(const std::string& name, int security, int extuser) {
    std::string r(400, ' ');
    r.replace(0, name.size(), name);
    r[107] = static_cast<char>(security);
    r[110] = 23;
    r.replace(185, 6, "0     ");
    for (int i = 192; i < 400; ++i) r[static_cast<std::size_t>(i)] = 0;
    r[390] = static_cast<char>(extuser & 0xFF);
    r[391] = static_cast<char>(extuser >> 8);
    r[394] = 1;
    return r;
}

// One PCBNDX record: the user record number and the name.
inline std::string index_record(int number, const std::string& name) {
    std::string r(27, ' ');
    r[0] = static_cast<char>(number & 0xFF);
    r[1] = static_cast<char>(number >> 8);
    r.replace(2, name.size(), name);
    return r;
}

// The lines of a sound PCBOARD.DAT for the target's directory: the files
// named relative to it (the target's current directory), COM1, a
// networked node 1, 16 lines to a message.
inline std::string host_config_text() {
    std::string dat;
    for (int n = 1; n <= 180; ++n) {
        std::string v = " 0";
        switch (n) {
            case 1: v = "PCBOARD.DAT version 14.5"; break;
            case 2: v = "SYSOP"; break;
            case 28: v = "."; break;
            case 29: v = "USERS"; break;
            case 30: v = "CALLER"; break;
            case 31: v = "CNAMES"; break;
            case 33: v = "FSEC"; break;
            case 41: v = "USERNET"; break;
            case 52: v = "COM1"; break;
            case 89: v = "1"; break;
            case 90: v = "-1"; break;
            case 91: v = "1"; break;
            case 92: v = "1"; break;
            case 94: v = "Fuzz BBS"; break;
            case 96: v = ".ZIP"; break;
            case 109: v = "16"; break;
            case 110: v = "37"; break;
            case 111: v = "0"; break;
            case 113: v = "04:00"; break;
            default: break;
        }
        dat += v + "\r\n";
    }
    return dat;
}

// PCBOARD.SYS for a caller on line: JOHN DOE, USERS record 2, logged on at
// 10:30 with an hour to go, colour on.
inline std::string exchange_text() {
    std::string x(144, ' ');
    auto put = [&](std::size_t at, const std::string& v) { x.replace(at, v.size(), v); };
    put(0, "-1");
    put(6, "-1");
    x[11] = 'Y';
    put(13, "19200");
    put(18, "14400");
    x[23] = 2;
    x[24] = 0;
    put(25, "JOHN");
    const int logon = 10 * 60 + 30;
    x[52] = static_cast<char>(logon & 0xFF);
    x[53] = static_cast<char>(logon >> 8);
    x[54] = x[55] = 0;
    put(56, "10:30");
    x[61] = 60;
    x[62] = 0;
    x[63] = 0;
    x[64] = 4;
    for (std::size_t i = 65; i < 80; ++i) x[i] = 0;
    put(84, "JOHN DOE");
    x[109] = 60;
    x[110] = 0;
    for (std::size_t i = 111; i < 144; ++i) x[i] = 0;
    return x;
}

// A small, sound host system in the target's directory, which a target
// then damages in the one file it fuzzes: PCBOARD.DAT, PCBOARD.SYS, the
// door's DOOR.CFG, USERS with three users and their name index, the node
// status file and EXTUSER.
inline void write_system() {
    const std::string dir = system_dir();
    write_string(dir + "/PCBOARD.DAT", host_config_text());
    write_string(dir + "/PCBOARD.SYS", exchange_text());
    write_string(dir + "/DOOR.CFG", "BIOS\r\nNEWS\r\nM\r\n");
    write_string(dir + "/USERS", users_record_bytes("SYSOP", 110, 0) + users_record_bytes("JOHN DOE", 20, 1) +
                                     users_record_bytes("MARY SMITH", 20, 2));
    write_string(dir + "/PCBNDX.S", index_record(1, "SYSOP"));
    write_string(dir + "/PCBNDX.J", index_record(2, "JOHN DOE"));
    write_string(dir + "/PCBNDX.M", index_record(3, "MARY SMITH"));
    std::string extuser;
    for (const char* name : {"SYSOP", "JOHN DOE", "MARY SMITH"}) {
        std::string r(569, '\0');
        r.replace(5, 25, std::string(name) + std::string(25 - std::strlen(name), ' '));
        extuser += r;
    }
    write_string(dir + "/EXTUSER", extuser);
    write_string(dir + "/USERNET", std::string(53 * 2, ' '));
}

// The caller's line for targets that run the door's start-up: every COM
// port is one end of a socketpair whose other end the target drains after
// each input, so that the door's output never piles up.
inline int caller_peer() {
    static int peer = [] {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        std::string line = "fd:" + std::to_string(sv[0]);
        for (int n = 1; n <= 9; ++n) setenv(("DOOR_COM" + std::to_string(n)).c_str(), line.c_str(), 1);
        fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
        return sv[1];
    }();
    return peer;
}

inline void drain_caller() {
    char buf[65536];
    while (::read(caller_peer(), buf, sizeof buf) > 0) {
    }
}

// What a target's directory holds before its first input.
struct setup {
    bool system = true;        // the sound host system of write_system()
    bool caller_line = false;  // every COM port a socketpair (caller_peer())
};

// The whole of a target's LLVMFuzzerInitialize: the corpus arguments made
// absolute, then the directory set up.
inline int initialize(int* argc, char*** argv, setup s = {}) {
    absolute_arguments(argc, argv);
    if (s.system) write_system();
    if (s.caller_line) caller_peer();
    return 0;
}

// Start-up installs the door's signal handlers; the fuzzer's own (the
// sanitizer's fault reports, its time-outs) are put back after it.
struct kept_signals {
    static constexpr int kept[] = {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    struct sigaction saved[sizeof kept / sizeof kept[0]];
    kept_signals() {
        for (std::size_t i = 0; i < sizeof kept / sizeof kept[0]; ++i) sigaction(kept[i], nullptr, &saved[i]);
    }
    ~kept_signals() {
        for (std::size_t i = 0; i < sizeof kept / sizeof kept[0]; ++i) sigaction(kept[i], &saved[i], nullptr);
        platform::clear_hangup();
    }
};

// A clean door for one input; the fatal log of the last input is dropped.
inline void start_door() {
    const std::string& dir = system_dir();
    // What the door held when the last input ended it goes as it would with
    // its process: its open files, its conventional memory.
    readbas_close();
    dos_close_all();
    platform::dos_memory_reset();
    std::remove((dir + "/$door.err").c_str());
    std::remove((dir + "/CALLER").c_str());
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    const char* argv[] = {"zandrel", "DOOR.CFG", ".", "-"};
    freestr(call.caller_log_name);  // the module start-up replaces the call state whole
    init_modules(4, argv);
}

// Runs fn; true when it returned, false when the door ended with code 99
// (or a logoff's normal exit, code 0, when `normal_exit` allows it). A
// run-time fault goes to the runtime error handler, as in the door, and so
// ends with code 99 too. Any other way out is a fault.
template <typename F>
bool returns(F fn, bool normal_exit = false) {
    try {
        try {
            fn();
            return true;
        } catch (const platform::runtime_fault& f) {
            runtime_error_handler(f.number, f.address);
        }
    } catch (const platform::process_exit& e) {
        if (e.code != 99 && !(normal_exit && e.code == 0)) __builtin_trap();
        return false;
    }
    return false;
}

// JOHN DOE's USERS record, the caller PCBOARD.SYS names.
constexpr std::uint16_t john_doe = 2;

// start_door() on the sound system: PCBOARD.DAT read and, unless `caller`
// is 0, that USERS record loaded as the caller's. Neither fails on the
// sound system, so a failure is a fault.
inline void start_door_on_system(std::uint16_t caller = 0) {
    start_door();
    if (!returns([] { read_host_config(); })) __builtin_trap();
    if (caller == 0) return;
    exchange.rec.user_record_number.set(caller);
    if (!returns([] { load_caller_user(); })) __builtin_trap();
}

// The door's own start-up on the system as the target left it, with the
// sound PCBOARD.SYS, the fuzzer's signal handlers kept and what the door
// sent the caller drained; true when the door came up. For the targets
// initialized with a caller line.
inline bool door_starts() {
    write_string(file("PCBOARD.SYS"), exchange_text());
    start_door();
    bool up;
    {
        kept_signals kept;
        up = returns([] { door_startup(); });
    }
    drain_caller();
    return up;
}

}  // namespace host_fuzzing
