// Shared set-up of the host-file fuzz targets: a system directory of their
// own as the current directory, no sysop terminal, the virtual clock (the
// fatal path's pause passes at once), and a fresh door state per input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/call.h"
#include "lifecycle/modules.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace host_fuzzing {

inline const std::string& system_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/zandrel-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        if (chdir(tmpl) != 0) std::abort();
        setenv("DOOR_CONSOLE", "none", 1);
        // Removed on the way out; the name is kept apart from the string,
        // which is gone by then.
        static char made[sizeof tmpl];
        std::memcpy(made, tmpl, sizeof tmpl);
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(made, ec); });
        return std::string(tmpl);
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

// A clean door for one input; the fatal log of the last input is dropped.
inline void start_door() {
    const std::string& dir = system_dir();
    std::remove((dir + "/$door.err").c_str());
    platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
    const char* argv[] = {"zandrel", "DOOR.CFG", dir.c_str(), "-"};
    freestr(call.caller_log_name);  // the module start-up replaces the call state whole
    init_modules(4, argv);
}

// Runs fn; true when it returned, false when the door ended with code 99.
// Any other way out is a fault.
template <typename F>
bool returns(F fn) {
    try {
        fn();
        return true;
    } catch (const platform::process_exit& e) {
        if (e.code != 99) __builtin_trap();
        return false;
    }
}

}  // namespace host_fuzzing
