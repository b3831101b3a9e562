// The layout of the system pcbgen writes, shared by its writers: where the
// files go, how the host files name them, and the generated callers.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "tools/pcbgen/pcbgen.h"

namespace pcbgen {

struct layout {
    fs::path root;          // the system directory on this machine
    std::string dos_prefix; // "C:\PCB\" with --dos-drive, else empty
    std::string host_prefix;// the absolute system directory with a "/"
    bool relative_used = false;
    std::set<std::string> planned;  // every file the writer may write, relative to root
    bool failed = false;

    // The name of a file of the system as the host writes it. Host paths
    // that would not fit where the door keeps them fall back to a name
    // relative to the system directory (right when the door runs there).
    std::string name(const std::string& file, std::size_t limit) {
        if (!dos_prefix.empty()) return dos_prefix + file;
        std::string full = host_prefix + file;
        if (full.size() <= limit) return full;
        relative_used = true;
        return file;
    }
    // A conference's message base: the door takes a name of four characters
    // or fewer for no message base at all, so a relative one is ".\MSG0".
    std::string message_file(const std::string& file, std::size_t limit) {
        std::string n = name(file, limit);
        return n == file ? ".\\" + file : n;
    }
    std::string directory(std::size_t limit) {
        if (!dos_prefix.empty()) return dos_prefix.substr(0, dos_prefix.size() - 1);
        std::string full = host_prefix.substr(0, host_prefix.size() - 1);
        if (full.size() <= limit) return full;
        relative_used = true;
        return ".";
    }

    // Only files of the plan are written: the plan is what the check for an
    // existing system looks at.
    void write(const std::string& file, const std::string& bytes);
};

// A name whose whole path would be longer than this is written relative to
// the system directory, as a host that keeps paths in 50 characters (as DOS
// did) needs it; the door itself keeps host paths whole. The message file
// of a conference is kept in 31 (its field).
constexpr std::size_t joined_limit = 50;
constexpr std::size_t message_file_limit = 31;

std::string crlf_lines(const std::vector<std::string>& lines);
std::string two(int n);  // two digits, leading zero
std::string node_directory(int n);
std::string message_base_file(int c);

// The generated callers: record 1 is the sysop.
struct person {
    std::string name, city, phone;
};
person person_for(int number);
user_record make_user(int number, int conferences);

void write_users(layout& l, const options& o);
void write_conferences(layout& l, const options& o);

}  // namespace pcbgen
