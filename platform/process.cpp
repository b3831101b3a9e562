// Process life: the way out, the restore actions that run on it, the
// signals and the run-time faults.
#include "platform/process.h"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>

extern "C" char __executable_start;
extern "C" char etext;

namespace platform {

volatile std::sig_atomic_t process_detail::hangup = 0;

namespace {

constexpr int max_restore_actions = 16;

struct process_state {
    void (*restore[max_restore_actions])() = {};
    int restore_count = 0;
    volatile sig_atomic_t restoring = 0;
    volatile sig_atomic_t in_handler = 0;
    void (*fault)(int, std::uint32_t) = nullptr;
};
process_state proc;

// The fault handler runs here, so that a stack overflow can still be reported.
alignas(16) char alternate_stack[64 * 1024];

void on_hangup(int) { process_detail::hangup = 1; }

// The code address a fault happened at, from the interrupted context.
const void* fault_pc(siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    if (uc) return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (uc) return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
#endif
    return info ? info->si_addr : nullptr;
}

void on_fault(int sig, siginfo_t* info, void* context) {
    if (proc.in_handler) {
        // A fault while reporting a fault: leave at once.
        run_restore_actions();
        _exit(99);
    }
    proc.in_handler = 1;
    int number = sig == SIGFPE ? RTE_DIVISION_BY_ZERO : RTE_GENERAL_PROTECTION;
    std::uint32_t address = relative_address(fault_pc(info, context));
    if (proc.fault) proc.fault(number, address);
    run_restore_actions();
    _exit(99);
}

}  // namespace

void exit_process(int code) {
    if (proc.in_handler) {
        run_restore_actions();
        _exit(code);
    }
    throw process_exit{code};
}

std::uint32_t relative_address(const void* code_address) {
    auto a = reinterpret_cast<std::uintptr_t>(code_address);
    auto start = reinterpret_cast<std::uintptr_t>(&__executable_start);
    auto end = reinterpret_cast<std::uintptr_t>(&etext);
    if (a >= start && a < end) return static_cast<std::uint32_t>(a - start);
    // Code of a shared library: relative to that library's load address.
    // dladdr is not safe inside a signal handler, so there the raw address
    // is used.
    if (!proc.in_handler) {
        Dl_info info;
        if (dladdr(code_address, &info) && info.dli_fbase)
            return static_cast<std::uint32_t>(a - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    }
    return static_cast<std::uint32_t>(a);
}

[[gnu::noinline]] void raise_runtime_error(int number) {
    throw runtime_fault{number, relative_address(__builtin_return_address(0))};
}

void install_signal_handlers(void (*fault)(int number, std::uint32_t address)) {
    proc.fault = fault;

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    // A file grown to the size limit is a failed write the door checks, not
    // a signal that ends it.
    for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGXFSZ}) sigaction(s, &sa, nullptr);

    sa.sa_handler = on_hangup;
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGHUP, SIGPIPE, SIGTERM}) sigaction(s, &sa, nullptr);

    stack_t ss {};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    sigaltstack(&ss, nullptr);

    struct sigaction fa {};
    sigemptyset(&fa.sa_mask);
    fa.sa_sigaction = on_fault;
    // SA_NODEFER: a second fault inside the report reaches on_fault again,
    // which then leaves, instead of the kernel killing the door silently.
    fa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &fa, nullptr);
}

void clear_hangup() { process_detail::hangup = 0; }

bool in_signal_handler() { return proc.in_handler != 0; }

void add_restore_action(void (*action)()) {
    for (int i = 0; i < proc.restore_count; ++i)
        if (proc.restore[i] == action) return;
    if (proc.restore_count < max_restore_actions) proc.restore[proc.restore_count++] = action;
}

void run_restore_actions() {
    // An action that faults or ends the door must not start the round again.
    if (proc.restoring) return;
    proc.restoring = 1;
    for (int i = proc.restore_count - 1; i >= 0; --i) proc.restore[i]();
    proc.restoring = 0;
}

}  // namespace platform
