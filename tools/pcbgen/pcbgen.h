// pcbgen's parts: the options, the system writer and the exchange writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/exchange.h"
#include "host/users.h"

namespace pcbgen {

namespace fs = std::filesystem;

// Exit codes.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;   // a file could not be read or written
constexpr int exit_usage = 2;    // a wrong command line
constexpr int exit_refused = 3;  // a system is there already (no --force)

struct options {
    std::string dir;
    bool exchange_only = false;  // --exchange: only PCBOARD.SYS
    bool force = false;
    // The system.
    int users = 5;
    int conferences = 3;
    int messages = 5;
    int node = 0;   // the node of a single-directory system; 0: not networked
    int nodes = 0;  // node directories NODE1 to NODEn; 0: none
    std::string port = "COM1";
    bool subscription = false;
    char dos_drive = 0;
    // The caller in PCBOARD.SYS.
    int caller = 2;
    bool local = false;
    int logon_minute = -1;  // -1: now
    int minutes = 60;
    char graphics = 'Y';
};

// The directory that holds the system's shared files: DIR, or DIR/PCB on a
// DOS drive.
fs::path system_root(const options& o);

// The PCBOARD.SYS image for the caller of USERS record `record`.
exchange_record exchange_for(int record, const user_record& user, const options& o);

// Writes a whole system; refuses (exit_refused) when one of its files is
// there already and --force is not given.
int write_system(const options& o);

// Writes only a fresh PCBOARD.SYS into the system that is there.
int refresh_exchange(const options& o);

// Writes a file whole, or reports why not and returns false. With `atomic`
// the bytes go to a temporary name first and replace the file in one step,
// so that a door starting meanwhile reads the old file or the new one.
bool write_file(const fs::path& p, const std::string& bytes, bool atomic = false);

template <typename T>
std::string bytes_of(const T& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof(rec));
}

}  // namespace pcbgen
