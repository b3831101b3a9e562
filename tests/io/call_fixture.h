// A call in progress for input and prompt tests: a clean door on the virtual
// clock, a caller log in a temporary directory, the sysop's keyboard, and,
// for a remote caller, the caller's end of a socketpair that is the line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/call.h"
#include "host/exchange.h"
#include "host/users.h"
#include "io/serial.h"
#include "platform/console/keyboard.h"
#include "platform/wait.h"
#include "support/dates.h"
#include "tests/common/testing.h"

namespace call_fixture {

enum class caller { local, remote };

struct door_call {
    testing_support::temp_dir dir;
    int peer = -1;     // the caller's end of the line
    int door_fd = -1;  // the door's end, handed over as an inherited descriptor
    bool remote = false;

    explicit door_call(caller who = caller::local,
                       const platform::date_time& start = testing_support::default_start()) {
        signal(SIGPIPE, SIG_IGN);  // writes after the caller hung up
        int fds[2] = {-1, -1};
        std::vector<std::pair<std::string, std::string>> env;
        remote = who == caller::remote;
        if (remote) {
            socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
            door_fd = fds[0];
            peer = fds[1];
            env.emplace_back("DOOR_COM1", "fd:" + std::to_string(fds[0]));
        }
        freestr(call.caller_log_name);  // the module start-up replaces the call state whole
        // A third argument: the run mode of a call from the host.
        testing_support::reset_door({dir.file("door.cfg"), dir.path, "-"}, env, start);
        call.run_mode = '-';
        freestr(call.caller_log_name);
        savestr(call.caller_log_name, dir.file("CALLER"));

        exchange_record& x = exchange.rec;
        x.display_on.set("-1");
        x.caller_alarm_on.set("-1");
        x.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
        x.time_allowed.set(60);
        x.time_adjust.set(0);
        x.time_credit.set(0);
        x.prior_time_adjust.set(0);
        users.rec.page_length = 23;
        users.current_security = 10;

        if (who == caller::remote) {
            call.local_flag = false;
            x.port_speed.set("19200");
            x.connect_speed.set("19200");
            serial.port_number = 1;
            com_open();
        } else {
            call.local_flag = true;
        }
    }

    ~door_call() {
        if (remote) com_close();
        if (door_fd >= 0) ::close(door_fd);
        if (peer >= 0) ::close(peer);
    }

    door_call(const door_call&) = delete;
    door_call& operator=(const door_call&) = delete;

    void sysop_types(std::string_view keys) {
        platform::keyboard_push(reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());
    }

    void caller_sends(std::string_view bytes) const {
        ssize_t n = ::write(peer, bytes.data(), bytes.size());
        (void)n;
    }

    // Everything the door has sent to the caller since the last call. The
    // door's output leaves in bursts at its flush points; the drain is the
    // one its key wait uses.
    std::string caller_receives() const {
        if (remote) com_drain();
        return testing_support::read_now(peer);
    }

    // The caller goes away: the line reaches end of file.
    void caller_hangs_up() {
        ::close(peer);
        peer = -1;
    }

    std::string caller_log() const { return testing_support::read_file(dir.file("CALLER")); }

    // Seconds of virtual time since the call began.
    static double seconds() { return static_cast<double>(platform::virtual_elapsed_ms()) / 1000.0; }
};

// The virtual clock jumps to each wait's deadline at once instead of moving
// on by 10 ms a wait: how often the door wakes is then how often it has
// something to do.
struct jumping_clock {
    std::uint64_t first_wait = platform::wait_count();
    jumping_clock() { platform::set_virtual_wait_step(platform::no_deadline); }
    ~jumping_clock() { platform::set_virtual_wait_step(platform::default_virtual_wait_step_ms); }
    jumping_clock(const jumping_clock&) = delete;
    jumping_clock& operator=(const jumping_clock&) = delete;
    std::uint64_t waits() const { return platform::wait_count() - first_wait; }
};

// Something that happens while the door waits: a callback of the clock,
// asked before every poll of the wait, sees the time and may act (type a
// key, note a bell). A pipe that never becomes ready gives it a descriptor.
struct during_wait {
    int pipe_fds[2] = {-1, -1};
    int slot = -1;
    void (*step)(void* ctx) = nullptr;
    void* ctx = nullptr;

    during_wait(void (*fn)(void*), void* c) : step(fn), ctx(c) {
        if (::pipe(pipe_fds) != 0) return;
        slot = platform::add_watch({pipe_fds[0], &events, nullptr, this});
    }
    ~during_wait() {
        if (slot >= 0) platform::remove_watch(slot);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
    }
    during_wait(const during_wait&) = delete;
    during_wait& operator=(const during_wait&) = delete;

    static short events(void* self) {
        auto* w = static_cast<during_wait*>(self);
        w->step(w->ctx);
        return 0;
    }
};

}  // namespace call_fixture
