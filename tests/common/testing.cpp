#include "tests/common/testing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lifecycle/call.h"
#include "platform/process.h"

namespace testing_support {

temp_dir::temp_dir() {
    char tmpl[] = "/tmp/zandrel-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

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
    for (const char* v : door_variables) unsetenv(v);
    setenv("DOOR_CONSOLE", "none", 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    platform::use_virtual_clock(start);
    std::vector<const char*> argv;
    argv.push_back("zandrel");
    for (const auto& a : args) argv.push_back(a.c_str());
    init_modules(static_cast<int>(argv.size()), argv.data());
}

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

}  // namespace testing_support
