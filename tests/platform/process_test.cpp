// Process life: the way out, restore actions, signals and faults. Every test
// that installs signal handlers runs in a forked child, so the test program
// keeps its own.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace platform;

namespace {

// Tests fork a child through in_child, let its body raise signals, fault or exit, and judge the
// outcome from the exit status and the text the child sent back. The text travels through a pipe
// whose write end is kept in report_fd, which is set only in the child, so say and the callbacks
// built on it work there alone. The address checks compare a reported address with the start of a
// function kept out of line for that purpose. The last test needs no child, since it catches the
// fault as an exception.
int report_fd = -1;

void say(const std::string& s) {
    // Unbuffered on purpose: _exit flushes no stdio buffers, so text held in one would be lost.
    ssize_t n = write(report_fd, s.data(), s.size());
    (void)n;
}

// Runs body in a child with a pipe for reports; returns the exit status and
// what the child said.
struct child_result {
    int exit_code = -1;
    int signal = 0;
    std::string said;
};
// The parent reads until end of file before it waits, so a child that says more than the pipe
// holds cannot block forever. A child ended by a signal leaves exit_code at -1, and one that exits
// leaves signal at 0.
child_result in_child(const std::function<void()>& body) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        report_fd = p[1];
        body();
        // Skips exit handlers and static destructors, which belong to the parent's test run.
        _exit(0);
    }
    // While the parent holds its own copy of the write end, read never reports end of file and the
    // loop below would hang.
    close(p[1]);
    child_result r;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) r.said.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

void restore_a() { say("A"); }
void restore_b() { say("B"); }

// Status 99 tells an exit through this handler from the 0 of a body that simply returned.
void report_fault(int number, std::uint32_t address) {
    say(std::to_string(number) + "@" + std::to_string(address) + ";");
    exit_process(99);
}

// The volatile read cannot be dropped, and noinline keeps the faulting instruction inside this
// function, where near looks for it.
[[gnu::noinline]] int read_forbidden_page() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return *static_cast<volatile int*>(page);
}

// Deep enough to exhaust any stack; the depth test keeps the compiler from
// seeing an endless recursion.
volatile int recursion_limit = 1 << 30;
// The addition after the inner call keeps it from being a tail call, which could become a loop
// using no stack. At 512 bytes or more a frame, 1 << 30 levels would need at least 512 GiB.
[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= recursion_limit) return 0;
    return recurse(depth + 1) + frame[0];
}

[[gnu::noinline]] void raise_here() { raise_runtime_error(RTE_DISK_WRITE); }

// Accepts the 4096 bytes from the function's start, as the faulting or calling instruction lies
// somewhere after the entry point.
bool near(std::uint32_t address, const void* function) {
    std::uint32_t start = relative_address(function);
    return address >= start && address < start + 4096;
}

}  // namespace

TEST(process, BreakKeysAreIgnoredAndHangUpSignalsSetTheFlag) {
    child_result r = in_child([] {
        install_signal_handlers(report_fault);
        for (int s : {SIGINT, SIGQUIT, SIGTSTP}) raise(s);
        say(hangup_signalled() ? "early;" : "alive;");
        for (int s : {SIGHUP, SIGPIPE, SIGTERM}) {
            // Cleared before each raise, so that a flag left by SIGHUP cannot pass for the effect
            // of SIGPIPE or SIGTERM.
            clear_hangup();
            raise(s);
            say(hangup_signalled() ? "hup;" : "none;");
        }
        say(in_signal_handler() ? "in" : "out");
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.said, "alive;hup;hup;hup;out");
}

// A file that reaches the process's size limit: the write fails with the
// write fault the door checks for, and the door lives on.
TEST(process, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheDoor) {
    testing_support::temp_dir t;
    std::string path = t.file("MSGS");
    child_result r = in_child([&] {
        install_signal_handlers(report_fault);
        // The first block fills the file to exactly 4096 bytes, so the next 4 start at the limit.
        // There the kernel sends SIGXFSZ, which by default ends the process. The limit does not
        // apply to pipes, so say still works.
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::uint16_t err = 0;
        int h = file_create(path, err);
        std::string block(4096, 'x');
        file_write(h, block.data(), 4096, err);
        std::int32_t n = file_write(h, "more", 4, err);
        say(n == -1 && err == DOS_WRITE_FAULT ? "refused" : "written");
        file_close(h);
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.said, "refused");
}

TEST(process, FaultsReachTheHandlerWithTheirNumberAndAddress) {
    struct {
        const char* what;
        std::function<void()> fault;
        int number;
        // Null where raise sends the signal: the address then lies in the C library, not in a
        // function of this file.
        const void* where;
    } cases[] = {
        {"forbidden page", [] { read_forbidden_page(); }, RTE_GENERAL_PROTECTION,
         reinterpret_cast<const void*>(&read_forbidden_page)},
        {"SIGFPE", [] { raise(SIGFPE); }, RTE_DIVISION_BY_ZERO, nullptr},
        {"SIGBUS", [] { raise(SIGBUS); }, RTE_GENERAL_PROTECTION, nullptr},
        {"SIGILL", [] { raise(SIGILL); }, RTE_GENERAL_PROTECTION, nullptr},
#if !defined(__SANITIZE_ADDRESS__)
        {"stack overflow", [] { recurse(0); }, RTE_GENERAL_PROTECTION,
         reinterpret_cast<const void*>(&recurse)},
#endif
    };
    for (const auto& c : cases) {
        child_result r = in_child([&] {
            add_restore_action(restore_a);
            install_signal_handlers(report_fault);
            c.fault();
            say("survived");
        });
        EXPECT_EQ(r.exit_code, 99) << c.what << " signal " << r.signal;
        std::string prefix = std::to_string(c.number) + "@";
        // Must stop the test on a mismatch, because back() below is undefined on an empty string.
        ASSERT_EQ(r.said.substr(0, prefix.size()), prefix) << c.what << ": " << r.said;
        EXPECT_EQ(r.said.back(), 'A') << c.what << ": restore actions run on the way out";
        if (c.where) {
            // stoul stops at the semicolon, so the trailing A does no harm.
            std::uint32_t address = static_cast<std::uint32_t>(std::stoul(r.said.substr(prefix.size())));
            EXPECT_TRUE(near(address, c.where)) << c.what << " at " << address;
        }
    }
}

TEST(process, ExitUnwindsAndRestoreActionsRunOnceEachInReverse) {
    child_result r = in_child([] {
        add_restore_action(restore_a);
        add_restore_action(restore_b);
        add_restore_action(restore_a);  // a second registration changes nothing
        try {
            // Throws process_exit and runs no restore action itself: "exit 7;" comes before "BA",
            // which appears only after the explicit call below.
            exit_process(7);
        } catch (const process_exit& e) {
            say("exit " + std::to_string(e.code) + ";");
        }
        run_restore_actions();
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.said, "exit 7;BA");
}

TEST(process, RuntimeErrorCarriesTheCallersAddress) {
    try {
        raise_here();
        FAIL() << "raise_runtime_error returned";
    } catch (const runtime_fault& f) {
        EXPECT_EQ(f.number, RTE_DISK_WRITE);
        EXPECT_TRUE(near(f.address, reinterpret_cast<const void*>(&raise_here))) << f.address;
    }
    // A function of the C library is relative to that library's own base.
    EXPECT_LT(relative_address(reinterpret_cast<const void*>(&std::strlen)), 0x10000000u);
}
