// zandrel-node's parts: the node a call takes, the programs it runs and its
// log.
#pragma once

#include <string>
#include <vector>

namespace node_wrapper {

// The command line.
struct options {
    int caller = 0;          // -c: a fresh PCBOARD.SYS for this USERS record
    std::string line = "stdio";  // -l, with -t and -e appended
    std::string bindir;      // -b
    std::string config;      // -f
    std::string system;      // the system directory, absolute
    int first = 0, last = 0; // the node range; 0 0 for a system of one node
};

// "N" or "N-M" (1-99, N <= M) into first and last.
bool parse_range(const std::string& text, int& first, int& last);

// One line per event to SYSTEM/zandrel-node.log, with the date, the time and
// the node ("-" before one is chosen).
struct call_log {
    int fd = -1;
    std::string node = "-";
    void open(const std::string& system);
    void note(const std::string& text) const;
};

// The node's directory: SYSTEM/NODEn, or SYSTEM for a system of one node.
std::string node_directory(const options& o, int node);

// Takes the first free node of the range: its lock file (zandrel-node.lock
// in the node's directory) locked with flock, the descriptor returned in
// lock_fd (inherited by the door, so the node stays taken while the door or
// this process lives, and is free the moment both are gone, however they
// end). Returns the node, 0 for a system of one node, -1 when every node is
// busy, -2 when no node's lock file could be opened; problem names the first
// node whose lock file cannot be opened.
int take_free_node(const options& o, int& lock_fd, std::string& problem);

// Sets the node's record in the node status file (PCBOARD.DAT line 41) to
// "no caller", as it stands between calls. Nothing for a system that is not
// networked (line 90) or has no node number (line 91). Returns a problem to
// log, or an empty string.
std::string free_node_status(const std::string& node_dir);

// Line n (from 1) of the node's PCBOARD.DAT, without its line end.
std::string pcboard_dat_line(const std::string& node_dir, int n);

// Writes one line to the caller: standard output for a line on stdio, the
// descriptor of fd:N, or the device a tty path names (never waiting on it).
// Returns false when the caller is gone.
bool tell_caller(const std::string& line, const std::string& text);

// Where zandrel and pcbgen are: -b, else beside this program, else the PATH.
std::string program_path(const std::string& bindir, const std::string& name);

// Runs a program with standard error (and, for pcbgen, standard output) into
// the log; returns its wait status, or -1 with problem set when it could not
// be started.
int run_program(const std::vector<std::string>& argv, int log_fd, bool output_to_log, std::string& problem);

}  // namespace node_wrapper
