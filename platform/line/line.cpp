#include "platform/line/line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <poll.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/line/line_codec.h"
#include "platform/line/line_device.h"
#include "platform/process.h"

namespace platform {

void line_pump();

line_detail::hot_state line_detail::hot;

namespace {

constexpr std::size_t buffer_size = 4096;
// Output bursts: 16 KiB a write, but 4 KiB on a serial port, whose modem
// takes bytes slowly, so that what the door has handed to the line stays a
// few seconds' worth there. A socket whose caller has read nearly all that
// was sent before, and then takes a whole burst at once (a caller reading as
// fast as the door writes), gets bursts twice as long, up to 64 KiB, for
// fewer writes and fewer wake-ups of the reader; the first write it does not
// take whole brings the bursts back to 16 KiB, so that a caller who reads
// slowly has no more in flight than before (what is in flight is what a
// Ctrl-K cannot take back). Only a Unix stream socket tells how much its
// reader has not read; a TCP connection's unread bytes lie in the far end's
// buffer, so its bursts stay at 16 KiB (as do a packet socket's).
constexpr std::size_t output_size = 16384, longest_output = 65536, modem_output_size = 4096;
// What one wait reads and drops at most while input is being dropped
// (a caller typing without reading): a bounded amount per pass keeps the
// door's processor use low however fast the caller sends.
constexpr std::size_t drop_chunk = 65536;

// The open flag, the port, hang-up, abandon, the refused output and the
// input counts are line_detail::hot (line.h).
struct line_state {
    std::uint64_t dropped = 0;
    line_device dev;
    int watch_in = -1, watch_out = -1;
    int modem_deadline = -1;  // a serial tty's modem lines are looked at on time
    // While the line refuses output it is written to again on a schedule
    // as well as when poll finds it writable: a socket shows writable only
    // once much of its queue is free, and a caller who reads slowly still
    // takes some now and then.
    int retry_deadline = -1;
    std::uint64_t retry_at = 0, retry_gap = 0;

    // Telnet and the caller's character set (platform/line/line_codec.h).
    line_codec codec;
    bool detect_charset = false;  // ,auto: the start of the call asks the terminal
    std::uint8_t inbuf[buffer_size];
    std::uint8_t outbuf[longest_output];
    bool bursts_shrinking = false;  // back to the first burst once what waits has gone
    std::size_t out_start = 0;  // the end and the limit are hot's

    std::uint64_t writes = 0;

    void (*event_hook)() = nullptr;
};

line_state line;
using line_detail::hot;
bool restore_registered = false;

void finish_output();

// Runs on every way out, also from a signal handler.
void restore_modes() {
    if (!hot.open) return;
    finish_output();
    restore_descriptors(line.dev);
}

void mark_hung_up() {
    hot.hung_up = true;
    hot.blocked = false;
    line.out_start = hot.out_end = 0;
}


// What the line took is the caller's: on the way out it gets up to a second
// to leave. Only poll and write here, as this also runs from a signal
// handler; on the virtual clock of the tests there is one attempt only.
void finish_output() {
    if (!hot.open || hot.hung_up || hot.abandoned || hangup_signalled()) return;
    int waits = virtual_clock() ? 0 : 100;
    for (;;) {
        line_flush();
        if (hot.hung_up || hot.out_end == line.out_start || waits-- <= 0) return;
        pollfd p{line.dev.out.fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
}

std::size_t input_room() {
    if (hot.in_start == hot.in_end) hot.in_start = hot.in_end = 0;
    if (hot.in_start > 0 && hot.in_end == buffer_size) {
        std::memmove(line.inbuf, line.inbuf + hot.in_start, hot.in_end - hot.in_start);
        hot.in_end -= hot.in_start;
        hot.in_start = 0;
    }
    return buffer_size - hot.in_end;
}

std::size_t output_room() {
    if (line.out_start == hot.out_end) line.out_start = hot.out_end = 0;
    if (line.out_start > 0) {
        std::memmove(line.outbuf, line.outbuf + line.out_start, hot.out_end - line.out_start);
        hot.out_end -= line.out_start;
        line.out_start = 0;
    }
    return hot.out_limit - hot.out_end;
}

// Reads and drops what the descriptor holds, up to one chunk, when the line
// was given up and its buffer is full.
void drop_waiting_input() {
    if (!hot.abandoned || input_room() > 0) return;
    static std::uint8_t scratch[drop_chunk];
    ssize_t got;
    do {
        got = read(line.dev.in.fd, scratch, sizeof scratch);
    } while (got < 0 && errno == EINTR);
    if (got > 0) line.dropped += static_cast<std::uint64_t>(got);
    else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) mark_hung_up();
}

// The watches are asked for their events before every wait: this
// is where a waiting door's output leaves, in one write per burst.
short in_events(void*) {
    if (!hot.open || hot.hung_up) return 0;
    drop_waiting_input();
    return input_room() > 0 && !hot.hung_up ? POLLIN : 0;
}

short out_events(void*) {
    if (!hot.open || hot.hung_up) return 0;
    // A line that refused output is written to again when poll finds it
    // writable, not on every wait.
    if (!hot.blocked) line_flush();
    return hot.out_end > line.out_start ? POLLOUT : 0;
}

short both_events(void* ctx) { return static_cast<short>(out_events(ctx) | in_events(ctx)); }

void run_hook() {
    if (line.event_hook) line.event_hook();
}

void in_ready(void*, short revents) {
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) line_pump();
    // A descriptor that reports only an error or hang-up and gave nothing to
    // read is gone; without this, poll would keep reporting it.
    if ((revents & (POLLERR | POLLNVAL)) && !hot.hung_up) mark_hung_up();
    line.dev.modem_read_at = ~std::uint64_t{0};
    run_hook();
}

void out_ready(void*, short revents) {
    if (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) line_flush();
    if ((revents & (POLLERR | POLLNVAL)) && !hot.hung_up) mark_hung_up();
    run_hook();
}

void both_ready(void* ctx, short revents) {
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) line_pump();
    if (revents & POLLOUT) line_flush();
    if ((revents & (POLLERR | POLLNVAL)) && !hot.hung_up) mark_hung_up();
    line.dev.modem_read_at = ~std::uint64_t{0};
    run_hook();
}

bool has_modem_lines();

// A serial tty's modem lines change without an event poll could report (a
// tty in local mode reports no hang-up when DCD drops): they are read again
// every second, and every 10 ms while CTS holds output back.
std::uint64_t next_modem_look(void*, std::uint64_t now) {
    if (!has_modem_lines()) return no_deadline;
    line.dev.modem_read_at = ~std::uint64_t{0};
    if (!(modem_status(line.dev) & modem_cts)) return now + 10;
    return now + 1000;
}

// The gaps between writes to a line that refuses output: from the first
// refusal doubling up to a second while nothing moves, back to the first
// once something did.
constexpr std::uint64_t first_retry_gap_ms = 10, longest_retry_gap_ms = 1000;

std::uint64_t next_output_retry(void*, std::uint64_t now) {
    if (!hot.open || hot.hung_up || hot.abandoned || !hot.blocked) {
        line.retry_gap = 0;
        return no_deadline;
    }
    if (line.retry_gap == 0) {
        line.retry_gap = first_retry_gap_ms;
    } else if (now >= line.retry_at) {
        const std::size_t before = hot.out_end - line.out_start;
        hot.blocked = false;
        line_flush();
        if (!hot.blocked) {
            // All of it went: the door fills the line again at once.
            line.retry_gap = 0;
            run_hook();
            return now;
        }
        const bool moved = hot.out_end - line.out_start < before;
        if (moved) run_hook();
        line.retry_gap = moved ? first_retry_gap_ms : std::min(line.retry_gap * 2, longest_retry_gap_ms);
    } else {
        return line.retry_at;
    }
    line.retry_at = now + line.retry_gap;
    return line.retry_at;
}

void add_watches() {
    line.retry_deadline = add_deadline_source({next_output_retry, nullptr});
    if (has_modem_lines()) line.modem_deadline = add_deadline_source({next_modem_look, nullptr});
    if (same_descriptor(line.dev)) {
        line.watch_in = add_watch({line.dev.in.fd, both_events, both_ready, nullptr});
    } else {
        line.watch_in = add_watch({line.dev.in.fd, in_events, in_ready, nullptr});
        line.watch_out = add_watch({line.dev.out.fd, out_events, out_ready, nullptr});
    }
}

bool has_modem_lines() { return hot.open && hot.modem_lines; }

void end_connection() {
    if (hot.hung_up) return;
    hang_up_device(line.dev, restore_modes);
    mark_hung_up();
}

}  // namespace

// The caller's terminal: telnet and the character set. What arrives goes
// through the codec into the input buffer; telnet's answers and the
// character-set probe go out as they are, past the codec.

namespace {

// A byte the codec leaves as it is (most of them); the others go the slow way.
bool sent_as_is(std::uint8_t b) { return b < 0x80 || !(line.codec.utf8 || (line.codec.telnet && b == 0xFF)); }

// Bytes for the caller's terminal itself, not the door's text. Dropped when
// even a flush leaves no room: a client waits for an answer in vain, no more.
void send_as_they_are(const std::uint8_t* p, std::size_t n) {
    if (hot.hung_up || hot.abandoned) return;
    if (output_room() < n) line_flush();
    if (output_room() < n) return;
    std::memcpy(line.outbuf + hot.out_end, p, n);
    hot.out_end += n;
}

void send_as_they_are(std::string_view s) {
    send_as_they_are(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void take_received(const std::uint8_t* raw, std::size_t n) {
    std::uint8_t answers[buffer_size + telnet_reply_slack];
    telnet_replies replies{answers, sizeof answers};
    hot.in_end += codec_decode(line.codec, raw, n, line.inbuf + hot.in_end, replies);
    if (replies.count > 0) send_as_they_are(answers, replies.count);
}

void offer_telnet_options() {
    if (!line.codec.telnet) return;
    std::uint8_t offer[telnet_offer_size];
    send_as_they_are(offer, telnet_offer(line.codec.telnet_in, offer));
    line_flush();
}

}  // namespace

bool line_is_utf8() { return hot.open && line.codec.utf8; }
bool line_detects_charset() { return hot.open && line.detect_charset; }
int line_caller_rows() {
    if (!hot.open) return 0;
    if (line.codec.telnet) return line.codec.telnet_in.rows;
    // A terminal line (the pty sshd or telnetd gives the door) has the
    // caller's window size, which the client keeps up to date: asked at each
    // use, a window resized during the call counts from the next look.
    if (line.dev.in.kind != line_kind::plain_tty && line.dev.in.kind != line_kind::modem_tty) return 0;
    winsize ws{};
    return ioctl(line.dev.in.fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}

void line_detect_charset(std::uint32_t wait_ms) {
    if (!hot.open || !line.detect_charset) return;
    line.detect_charset = false;
    if (hot.hung_up || hot.abandoned) return;
    send_as_they_are(charset_probe);
    line_flush();
    // The answer is the terminal's, not the caller's: nothing received is
    // handed on until it came, and it is taken out of the input then.
    hot.probing = true;
    const std::uint64_t start = monotonic_ms();
    int column = 0;
    for (;;) {
        std::size_t at = 0, length = 0;
        if (find_cursor_report(line.inbuf + hot.in_start, hot.in_end - hot.in_start, at, length, column)) {
            std::uint8_t* report = line.inbuf + hot.in_start + at;
            std::memmove(report, report + length, hot.in_end - (hot.in_start + at + length));
            hot.in_end -= length;
            break;
        }
        if (hot.hung_up || monotonic_ms() - start >= wait_ms) break;
        wait_until(start + wait_ms);
    }
    hot.probing = false;
    send_as_they_are(charset_probe_erase);
    line_flush();
    line.codec.utf8 = column == charset_probe_utf8_column;
    hot.plain_codec = !line.codec.utf8 && !line.codec.telnet;
}

// The caller resized the window of a terminal line (sshd or telnetd set the
// pty's size, and the kernel tells the door with SIGWINCH). The handler does
// nothing itself: the signal ends the door's wait, whose next turn finds the
// new size (line_caller_rows).
void window_changed(int) {}

void follow_window_size() {
    struct sigaction sa {};
    sa.sa_handler = window_changed;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
}

bool line_open(int port, std::string& error) {
    line_close();
    line_options options;
    if (!open_line_device(port, line.dev, options, error)) return false;

    hot.port = port;
    hot.modem_lines = line.dev.in.kind == line_kind::modem_tty;
    hot.hung_up = false;
    hot.abandoned = false;
    line.dropped = 0;
    hot.blocked = false;
    line.writes = 0;
    line.codec = {};
    line.codec.telnet = options.telnet;
    line.codec.utf8 = options.charset == line_charset::utf8;
    hot.plain_codec = !line.codec.utf8 && !line.codec.telnet;
    hot.outbuf = line.outbuf;
    line.detect_charset = options.charset == line_charset::detect;
    hot.probing = false;
    hot.in_start = hot.in_end = line.out_start = hot.out_end = 0;
    hot.out_limit = line.dev.in.kind == line_kind::modem_tty ? modem_output_size : output_size;
    line.bursts_shrinking = false;
    hot.open = true;
    if (!restore_registered) {
        add_restore_action(restore_modes);
        restore_registered = true;
    }
    add_watches();
    offer_telnet_options();
    if (line.dev.in.kind == line_kind::plain_tty || line.dev.in.kind == line_kind::modem_tty) follow_window_size();
    return true;
}

void line_close() {
    if (!hot.open) return;
    if (line.watch_in >= 0) remove_watch(line.watch_in);
    if (line.watch_out >= 0) remove_watch(line.watch_out);
    line.watch_in = line.watch_out = -1;
    if (line.modem_deadline >= 0) remove_deadline_source(line.modem_deadline);
    if (line.retry_deadline >= 0) remove_deadline_source(line.retry_deadline);
    line.modem_deadline = line.retry_deadline = -1;
    line.retry_gap = 0;
    restore_modes();
    close_line_device(line.dev);
    hot.open = false;
    hot.port = 0;
    hot.in_start = hot.in_end = line.out_start = hot.out_end = 0;
}

bool line_is_open() { return hot.open; }
int line_input_fd() { return hot.open ? line.dev.in.fd : -1; }
int line_output_fd() { return hot.open ? line.dev.out.fd : -1; }
bool line_is_telnet() { return hot.open && line.codec.telnet; }
bool line_is_tty() { return has_modem_lines(); }
void line_set_event_hook(void (*hook)()) { line.event_hook = hook; }

std::size_t line_take(std::uint8_t* out, std::size_t n) {
    std::size_t have = line_available();
    if (n > have) n = have;
    if (n == 0) return 0;
    std::memcpy(out, line.inbuf + hot.in_start, n);
    hot.in_start += n;
    return n;
}

// Reads from the descriptor now, without waiting, if there is room.
void line_pump() {
    if (!hot.open || hot.hung_up) return;
    std::size_t room = input_room();
    if (room == 0) {
        drop_waiting_input();
        return;
    }
    std::uint8_t raw[buffer_size];
    ssize_t got;
    do {
        got = read(line.dev.in.fd, raw, room);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        take_received(raw, static_cast<std::size_t>(got));
    } else if (got == 0) {
        mark_hung_up();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        mark_hung_up();
    }
}

// The slow way in: a telnet FFh (sent twice), a full buffer, a line that
// is blocked, gone or without carrier.
bool put_slowly(std::uint8_t byte) {
    if (hot.hung_up || hot.abandoned || !line_carrier()) return true;  // nobody is listening
    if (hot.blocked) return false;
    std::uint8_t wire[3];
    std::size_t need = codec_encode(line.codec, byte, wire);
    if (hot.out_limit - hot.out_end < need && output_room() < need) {
        line_flush();
        // A burst went out: what the caller sent meanwhile is read now, so
        // that the Ctrl-K or Ctrl-S of a caller whose line takes everything
        // at once (and never makes the door wait) is seen within a burst.
        line_pump();
        if (hot.blocked || output_room() < need) return false;
    }
    std::memcpy(line.outbuf + hot.out_end, wire, need);
    hot.out_end += need;
    return true;
}

bool line_put(std::uint8_t byte) {
    if (!hot.open) return false;
    // Most bytes: room in the buffer of a line that takes output. Carrier
    // and a hang-up signal are looked at when the buffer is written.
    if (hot.out_end < hot.out_limit && !hot.blocked && !hot.hung_up && !hot.abandoned &&
        sent_as_is(byte) && !has_modem_lines()) {
        line.outbuf[hot.out_end++] = byte;
        return true;
    }
    return put_slowly(byte);
}

namespace {

std::size_t write_in_runs(const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // A run that fits the buffer of a line taking output is one copy;
        // anything else goes byte by byte.
        std::size_t room = hot.out_limit - hot.out_end;
        if (room > 0 && !hot.blocked && !hot.hung_up && !hot.abandoned && !has_modem_lines()) {
            std::size_t run = codec_plain_run(line.codec, data + done, n - done < room ? n - done : room);
            if (run > 0) {
                std::memcpy(line.outbuf + hot.out_end, data + done, run);
                hot.out_end += run;
                done += run;
                continue;
            }
        }
        if (!put_slowly(data[done])) break;
        ++done;
    }
    return done;
}

}  // namespace

std::size_t line_detail::write_slowly(const std::uint8_t* data, std::size_t n) {
    return hot.open ? write_in_runs(data, n) : 0;
}

void line_flush() {
    if (!hot.open) return;
    if (hot.hung_up || hot.abandoned || !line_carrier()) {
        line.out_start = hot.out_end = 0;
        return;
    }
    // A full burst to a socket whose caller has read all but a little of
    // what went before may be followed by a longer one.
    bool may_grow = false;
    if (hot.out_end - line.out_start == hot.out_limit && hot.out_limit < longest_output &&
        line.dev.out.kind == line_kind::socket && line.dev.out.unix_stream) {
        int queued = 0;
        may_grow = ioctl(line.dev.out.fd, SIOCOUTQ, &queued) == 0 && queued >= 0 &&
                   static_cast<std::size_t>(queued) < output_size / 4;
    }
    bool refused = false;
    while (hot.out_end > line.out_start) {
        std::size_t n = hot.out_end - line.out_start;
        ssize_t put;
        if (line.dev.out.kind == line_kind::socket)
            put = send(line.dev.out.fd, line.outbuf + line.out_start, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        else
            put = write(line.dev.out.fd, line.outbuf + line.out_start, n);
        if (put > 0) {
            ++line.writes;
            line.out_start += static_cast<std::size_t>(put);
            if (static_cast<std::size_t>(put) < n) refused = true;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            hot.blocked = true;
            refused = true;
            break;
        } else {
            mark_hung_up();
            break;
        }
    }
    if (line.out_start == hot.out_end) {
        line.out_start = hot.out_end = 0;
        hot.blocked = false;
    }
    if (line.dev.in.kind == line_kind::modem_tty || hot.hung_up) return;
    if (refused) {
        // Back to the first burst, or to what still waits when that is
        // more (the room left is never less than nothing) until it has gone.
        output_room();
        hot.out_limit = hot.out_end > output_size ? hot.out_end : output_size;
        line.bursts_shrinking = hot.out_end > output_size;
    } else if (line.bursts_shrinking && hot.out_end == 0) {
        hot.out_limit = output_size;
        line.bursts_shrinking = false;
    } else if (may_grow) {
        hot.out_limit = hot.out_limit * 2 < longest_output ? hot.out_limit * 2 : longest_output;
    }
}

std::size_t line_pending_output() { return hot.open ? hot.out_end - line.out_start : 0; }
std::uint64_t line_write_count() { return line.writes; }

void line_abandon() {
    if (!hot.open || hot.abandoned) return;
    hot.abandoned = true;
    hot.blocked = false;
    line.out_start = hot.out_end = 0;
}

bool line_abandoned() { return hot.open && hot.abandoned; }
std::uint64_t line_input_dropped() { return line.dropped; }

void line_probe() {
    if (!hot.open || hot.hung_up || hot.abandoned) return;
    line_flush();
    if (hot.hung_up) return;
    // Only looked at, not read: what the caller typed is taken in where the
    // door waits for it, under the rules of that moment (Ctrl-S a key or a
    // pause).
    pollfd p[2] = {{line.dev.in.fd, POLLRDHUP, 0}, {line.dev.out.fd, 0, 0}};
    nfds_t n = same_descriptor(line.dev) ? 1 : 2;
    int r;
    do r = poll(p, n, 0);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return;
    // The far end closed, or its side of a pipe or pty is gone: nothing more
    // will come.
    if ((p[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) ||
        (n == 2 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL))))
        mark_hung_up();
}

bool line_carrier() {
    if (!hot.open || hot.hung_up || hot.abandoned || hangup_signalled()) return false;
    if (has_modem_lines()) return (modem_status(line.dev) & modem_dcd) != 0;
    return true;
}

bool line_cts() {
    if (!hot.open) return false;
    if (!line_carrier()) return true;  // output is discarded then; never hold it up
    if (has_modem_lines()) return (modem_status(line.dev) & modem_cts) != 0;
    return !hot.blocked;
}

bool line_dsr() {
    if (!hot.open || hot.hung_up || hot.abandoned) return false;
    if (has_modem_lines()) return (modem_status(line.dev) & modem_dsr) != 0;
    return true;
}

std::uint8_t line_detail::modem_tty_bits() {
    if (!line_carrier()) return 0x10;  // CTS: see line_cts
    return static_cast<std::uint8_t>(modem_dcd | (modem_status(line.dev) & (modem_dsr | modem_cts)));
}

void line_set_dtr(bool on) {
    if (!hot.open) return;
    if (has_modem_lines()) {
        device_set_dtr(line.dev, on);
        return;
    }
    // Without modem lines, dropping DTR is hanging up; raising it cannot call
    // the caller back.
    if (!on) {
        line_flush();
        end_connection();
    }
}

void line_set_rts(bool on) {
    if (!has_modem_lines()) return;
    device_set_rts(line.dev, on);
}

}  // namespace platform
