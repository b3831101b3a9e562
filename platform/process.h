// Process life: how the door ends, and what signals and faults do.
//
// The door ends in one of two ways: exit_process() after its shutdown or its
// fatal path, or a run-time fault, which reaches the runtime error handler
// installed by start-up. exit_process() unwinds to main() by throwing
// process_exit (tests catch it the same way), except inside a signal handler,
// where it restores the terminal and calls _exit().
#pragma once

#include <csignal>
#include <cstdint>

namespace platform {

struct process_exit {
    int code;
};

[[noreturn]] void exit_process(int code);

// Run-time error numbers the door reports, one per kind of fault.
enum runtime_error_number : int {
    RTE_FILE_NOT_FOUND = 2,      // a text file that had to open did not
    RTE_PATH_NOT_FOUND = 3,
    RTE_ACCESS_DENIED = 5,
    RTE_DISK_READ = 100,         // a failed read of a text file
    RTE_DISK_WRITE = 101,        // a failed write of a text file
    RTE_FILE_NOT_OPEN = 103,
    RTE_FILE_NOT_INPUT = 104,    // a text file read while not open for input
    RTE_FILE_NOT_OUTPUT = 105,   // a text file written while not open for output
    RTE_DIVISION_BY_ZERO = 200,  // SIGFPE
    RTE_HEAP_OVERFLOW = 203,     // heap exhaustion (std::bad_alloc)
    RTE_GENERAL_PROTECTION = 216,// SIGSEGV, SIGBUS, SIGILL
    RTE_UNHANDLED_EXCEPTION = 217,
};

// A run-time fault raised by the door's own code (a failed text-file
// operation); carries the number and the fault address relative to the
// program's load address.
struct runtime_fault {
    int number;
    std::uint32_t address;
};

// Raises a run-time fault at the caller's address.
[[noreturn]] void raise_runtime_error(int number);

// The fault address of a code address, relative to the load address.
std::uint32_t relative_address(const void* code_address);

// Installs the handlers: SIGINT, SIGQUIT, SIGTSTP and SIGXFSZ ignored (a
// write past the file size limit fails instead); SIGHUP, SIGPIPE
// and SIGTERM set the hang-up flag (the caller is gone); SIGSEGV, SIGBUS,
// SIGFPE and SIGILL call fault(number, address) on an alternate stack.
void install_signal_handlers(void (*fault)(int number, std::uint32_t address));
namespace process_detail {
// Set by the handler of the hang-up signals; read at every look at the
// caller's modem lines, so the look is inline.
extern volatile std::sig_atomic_t hangup;
}  // namespace process_detail
inline bool hangup_signalled() { return process_detail::hangup != 0; }
void clear_hangup();  // tests
bool in_signal_handler();

// Restore actions run on every way out (normal exit, fatal exit, signals):
// the terminal modes of the sysop terminal and of a tty caller line.
void add_restore_action(void (*action)());
void run_restore_actions();

}  // namespace platform
