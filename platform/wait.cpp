// The door's one wait: a single poll over the watched descriptors, for as
// long as the nearest deadline allows.
#include "platform/wait.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <initializer_list>

#include "platform/clock.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int max_watches = 16;
constexpr int max_sources = 8;

struct wait_state {
    watch watches[max_watches] = {};
    bool used[max_watches] = {};
    deadline_source sources[max_sources] = {};
    bool source_used[max_sources] = {};
    std::uint64_t virtual_step = default_virtual_wait_step_ms;
    std::uint64_t waits = 0;
    std::uint64_t last_deadline = no_deadline;
};
wait_state ws;

// The wait's own deadline, or a source's when that comes first.
std::uint64_t earliest_deadline(std::uint64_t deadline, std::uint64_t now) {
    for (int i = 0; i < max_sources; ++i) {
        if (!ws.source_used[i]) continue;
        std::uint64_t d = ws.sources[i].next(ws.sources[i].ctx, now);
        if (d < deadline) deadline = d;
    }
    return deadline;
}

// Blocks for the hang-up signals while the flag is looked at, and lets them
// in only inside the poll: a signal that comes just before the poll ends it
// at once instead of being noticed at the next deadline.
int poll_until(pollfd* fds, nfds_t n, std::uint64_t deadline, std::uint64_t now) {
    sigset_t hangups, before;
    sigemptyset(&hangups);
    for (int s : {SIGHUP, SIGPIPE, SIGTERM}) sigaddset(&hangups, s);
    sigprocmask(SIG_BLOCK, &hangups, &before);
    int r = 0;
    if (!hangup_signalled()) {
        timespec ts{};
        timespec* timeout = nullptr;
        if (deadline != no_deadline) {
            std::uint64_t ms = deadline > now ? deadline - now : 0;
            ts.tv_sec = static_cast<time_t>(ms / 1000);
            ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
            timeout = &ts;
        }
        r = ::ppoll(n ? fds : nullptr, n, timeout, &before);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return r;
}

}  // namespace

void wait_until(std::uint64_t deadline) {
    pollfd fds[max_watches];
    int slot_of[max_watches];
    watch seen[max_watches];
    nfds_t n = 0;
    for (int i = 0; i < max_watches; ++i) {
        if (!ws.used[i]) continue;
        const watch& w = ws.watches[i];
        short ev = w.events ? w.events(w.ctx) : short(POLLIN);
        if (ev == 0 || w.fd < 0) continue;
        fds[n] = {w.fd, ev, 0};
        slot_of[n] = i;
        seen[n] = w;
        ++n;
    }
    const std::uint64_t now = monotonic_ms();
    deadline = earliest_deadline(deadline, now);
    ++ws.waits;
    ws.last_deadline = deadline;

    int r;
    if (virtual_clock()) {
        r = ::poll(n ? fds : nullptr, n, 0);
        // The clock moves towards the deadline, at least a millisecond, so
        // that a wait on the virtual clock always lets time pass.
        std::uint64_t step = deadline > now ? deadline - now : 1;
        if (step > ws.virtual_step) step = ws.virtual_step;
        advance_ms(step);
    } else {
        r = poll_until(fds, n, deadline, now);
    }
    if (r <= 0) return;  // the deadline, or a signal cut the wait short
    for (nfds_t k = 0; k < n; ++k) {
        if (!fds[k].revents) continue;
        int i = slot_of[k];
        // A callback may have removed or replaced this watch meanwhile.
        if (!ws.used[i] || ws.watches[i].fd != seen[k].fd || ws.watches[i].ctx != seen[k].ctx) continue;
        if (seen[k].ready) seen[k].ready(seen[k].ctx, fds[k].revents);
    }
}

void wait_for_ms(std::uint64_t ms) { wait_until(monotonic_ms() + ms); }

void sleep_ms(std::uint32_t ms) {
    const std::uint64_t end = monotonic_ms() + ms;
    while (monotonic_ms() < end) wait_until(end);
}

int add_watch(const watch& w) {
    for (int i = 0; i < max_watches; ++i) {
        if (!ws.used[i]) {
            ws.used[i] = true;
            ws.watches[i] = w;
            return i;
        }
    }
    return -1;
}

void remove_watch(int slot) {
    if (slot >= 0 && slot < max_watches) ws.used[slot] = false;
}

int add_deadline_source(const deadline_source& s) {
    for (int i = 0; i < max_sources; ++i) {
        if (!ws.source_used[i]) {
            ws.source_used[i] = true;
            ws.sources[i] = s;
            return i;
        }
    }
    return -1;
}

void remove_deadline_source(int slot) {
    if (slot >= 0 && slot < max_sources) ws.source_used[slot] = false;
}

void set_virtual_wait_step(std::uint64_t ms) { ws.virtual_step = ms == 0 ? 1 : ms; }

std::uint64_t wait_count() { return ws.waits; }
std::uint64_t last_wait_deadline() { return ws.last_deadline; }

}  // namespace platform
