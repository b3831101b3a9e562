// Shared test helpers: temporary directories, files, a clean door state on
// the virtual clock, and catching the door's ways out.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/wait.h"

namespace testing_support {

// A fresh directory under /tmp, removed with everything in it at the end.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Makes a directory the current one for a test's lifetime (the door writes
// $door.err and its work files into the current directory).
struct inside_dir {
    std::string previous;
    explicit inside_dir(const std::string& path);
    ~inside_dir();
    inside_dir(const inside_dir&) = delete;
    inside_dir& operator=(const inside_dir&) = delete;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// A full disk for this process while it lives: no file may grow (the file
// size limit is 0, SIGXFSZ ignored), so a write that would extend a file
// fails as a write to a full disk does. Keep it around the writes under test.
struct full_disk {
    full_disk();
    ~full_disk();
    full_disk(const full_disk&) = delete;
    full_disk& operator=(const full_disk&) = delete;
    unsigned long long saved_limit = 0;
    void (*saved_handler)(int) = nullptr;
};

// The date and time the virtual clock starts at unless a test says otherwise.
platform::date_time default_start();

// Puts the door into a clean state for one test: the virtual clock at
// `start`, the environment variables of `env` set (others the door reads
// unset), every module initialised with the given command line.
void reset_door(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {},
                const platform::date_time& start = default_start());

// Runs fn and returns the exit code it ended the process with; -1 when fn
// returned normally.
int exit_code_of(const std::function<void()>& fn);

// The path of a program built beside the tests (e.g. "zandrel", "pcbgen").
std::string built_program(const std::string& name);

// Sets up the program about to be started (call in the child, just before
// exec) to run on libfaketime's clock `spec`, in its FAKETIME form (e.g.
// "@2026-12-22 12:05:00 x50"): the library is preloaded into the program
// itself. The faketime wrapper is not used: it keeps its clock in shared
// objects named after its own process id, which it cannot remove when it is
// killed (with a machine of the cluster tests, say), and a later wrapper
// that happens to get the same process id then fails to start ("sem_open:
// File exists"). A sanitizer build is told to accept the library ahead of
// its runtime.
void preload_faketime(const std::string& spec);

// The path of libfaketime, "" when it is not installed.
std::string faketime_library();

// Waits for the child process pid: its exit status, 128 + the signal when a
// signal ended it.
int wait_status(pid_t pid);

// Everything descriptor fd can give now, without waiting.
std::string read_now(int fd);

}  // namespace testing_support

namespace testing_support {

// The text of a local screen row (1-based), trailing blanks removed.
std::string screen_text(int row);

// Sets the caller's PC colour mode: graphics on means colour sequences are
// built; a remote caller has the local flag clear.
void set_caller(bool remote, bool graphics);

}  // namespace testing_support

namespace testing_support {

// True when some row of the local screen contains text.
bool screen_contains(const std::string& text);

// A small host system written by hand: PCBOARD.DAT whose lines are all empty
// except those given (1-based line number -> text), and USERS with one
// 400-byte record per name given (blank-padded, other fields blank).
void write_host_config(const std::string& dir, const std::vector<std::pair<int, std::string>>& lines);
void write_users(const std::string& path, const std::vector<std::string>& names);

}  // namespace testing_support

namespace testing_support {

// A remote caller on the other end of a socketpair, connected as COM1
// through the direct UART driver: what the door sends is what the test reads.
struct remote_caller {
    int door_fd = -1;
    int peer = -1;
    // Call after reset_door(): clears the local flag and opens the port.
    remote_caller();
    ~remote_caller();
    remote_caller(const remote_caller&) = delete;
    remote_caller& operator=(const remote_caller&) = delete;
    // Everything sent to the caller so far (queued output is drained first).
    std::string received();
    void types(const std::string& keys);
    void hangs_up();
};

}  // namespace testing_support
