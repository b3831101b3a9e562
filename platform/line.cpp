#include "platform/line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/line_codec.h"
#include "platform/process.h"
#include "platform/sstr.h"

namespace platform {

void line_pump();

namespace {

constexpr std::size_t buffer_size = 4096;
// Output bursts: up to 16 KiB a write, but 4 KiB on a serial port, whose
// modem takes bytes slowly, so that what the door has handed to the line
// stays a few seconds' worth there.
constexpr std::size_t output_size = 16384, modem_output_size = 4096;
// What one idle pass reads and drops at most while input is being dropped
// (a caller typing without reading): a bounded amount per pass keeps the
// door's processor use low however fast the caller sends.
constexpr std::size_t drop_chunk = 65536;

enum class line_kind : std::uint8_t {
    modem_tty,  // a tty whose modem lines answer TIOCMGET (a serial port)
    plain_tty,  // a tty without modem lines (a pty)
    socket,
    other,      // a pipe, a FIFO, a file
};

// What the line changed on one descriptor, to put back when it goes.
struct descriptor_state {
    int fd = -1;
    line_kind kind = line_kind::other;
    bool termios_saved = false;
    termios saved_termios{};
    int saved_status_flags = -1;
};

struct line_state {
    bool open = false;
    int port = 0;
    bool owned = false;   // the line opened the descriptor itself (a device path)
    bool hung_up = false; // end of file, hang-up, I/O error or DTR dropped
    bool abandoned = false;   // given up: the caller took no output
    std::uint64_t dropped = 0;
    // The descriptor refused part of the buffered output. No more is taken
    // until idle() finds it writable and the rest is out, so the line never
    // hides more than one burst of output from the driver's view of CTS.
    bool blocked = false;
    descriptor_state in, out;
    int watch_in = -1, watch_out = -1;

    // Telnet and the caller's character set (platform/line_codec.h).
    line_codec codec;
    bool detect_charset = false;  // ,auto: the start of the call asks the terminal
    bool probing = false;         // received bytes are held back while it answers
    std::uint8_t inbuf[buffer_size];
    std::size_t in_start = 0, in_end = 0;
    std::uint8_t outbuf[output_size];
    std::size_t out_limit = output_size;
    std::size_t out_start = 0, out_end = 0;

    std::uint64_t writes = 0;

    int modem_bits = 0;
    std::uint64_t modem_read_at = ~std::uint64_t{0};

    void (*event_hook)() = nullptr;
};

line_state line;
bool restore_registered = false;

bool same_descriptor() { return line.in.fd == line.out.fd; }

// The system's reason for a failed call, for the reports.
std::string system_error(int err) { return std::strerror(err); }
void finish_output();

// Runs on every way out, also from a signal handler: only tcsetattr and fcntl.
void restore_descriptor(descriptor_state& d) {
    if (d.fd < 0) return;
    if (d.termios_saved) tcsetattr(d.fd, TCSANOW, &d.saved_termios);
    if (d.saved_status_flags >= 0) fcntl(d.fd, F_SETFL, d.saved_status_flags);
}

void restore_modes() {
    if (!line.open) return;
    finish_output();
    // Output first: when both are the same terminal (stdio on one tty), what
    // the output side saved was already changed by the input side.
    if (!same_descriptor()) restore_descriptor(line.out);
    restore_descriptor(line.in);
}

// A terminal that fails its status calls (a serial port with no UART behind
// it, a terminal that was hung up) would take output and never send it: the
// door could only sit silent on it.
bool answers(int fd, std::string& why) {
    errno = 0;
    if (!isatty(fd)) {
        if (errno != EIO) return true;  // not a terminal at all: a socket, a pipe
    } else {
        termios t{};
        int bits = 0;
        if (tcgetattr(fd, &t) == 0 && (ioctl(fd, TIOCMGET, &bits) == 0 || errno != EIO)) return true;
    }
    why = "the device does not answer: " + system_error(errno);
    return false;
}

line_kind kind_of(int fd) {
    if (isatty(fd)) {
        int bits = 0;
        return ioctl(fd, TIOCMGET, &bits) == 0 ? line_kind::modem_tty : line_kind::plain_tty;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return line_kind::socket;
    return line_kind::other;
}

// Puts the descriptor into the state the line needs: close-on-exec,
// non-blocking, and raw when it is a tty (no echo, no line editing, no
// signals, no flow control of its own: the door handles Ctrl-S and Ctrl-K).
// Speed and character format stay as the host set them.
void take_descriptor(descriptor_state& d, int fd) {
    d.fd = fd;
    d.kind = kind_of(fd);
    int fdflags = fcntl(fd, F_GETFD);
    if (fdflags >= 0) fcntl(fd, F_SETFD, fdflags | FD_CLOEXEC);
    d.saved_status_flags = fcntl(fd, F_GETFL);
    if (d.saved_status_flags >= 0) fcntl(fd, F_SETFL, d.saved_status_flags | O_NONBLOCK);
    if (d.kind == line_kind::modem_tty || d.kind == line_kind::plain_tty) {
        if (tcgetattr(fd, &d.saved_termios) == 0) {
            d.termios_saved = true;
            termios raw = d.saved_termios;
            raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                                  ICRNL | IXON | IXOFF | IXANY);
            raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(fd, TCSANOW, &raw);
        }
    }
}

// Access mode check: 'r' readable, 'w' writable, 'b' both.
bool descriptor_allows(int fd, char need, std::string& why) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) {
        why = "descriptor " + std::to_string(fd) + " is not open: " + system_error(errno);
        return false;
    }
    int acc = fl & O_ACCMODE;
    bool readable = acc == O_RDONLY || acc == O_RDWR;
    bool writable = acc == O_WRONLY || acc == O_RDWR;
    if ((need == 'r' || need == 'b') && !readable) {
        why = "descriptor " + std::to_string(fd) + " is not open for reading";
        return false;
    }
    if ((need == 'w' || need == 'b') && !writable) {
        why = "descriptor " + std::to_string(fd) + " is not open for writing";
        return false;
    }
    return true;
}

void mark_hung_up() {
    line.hung_up = true;
    line.blocked = false;
    line.out_start = line.out_end = 0;
}


// What the line took is the caller's: on the way out it gets up to a second
// to leave. Only poll and write here, as this also runs from a signal
// handler; on the virtual clock of the tests there is one attempt only.
void finish_output() {
    if (!line.open || line.hung_up || line.abandoned || hangup_signalled()) return;
    int waits = virtual_clock() ? 0 : 100;
    for (;;) {
        line_flush();
        if (line.hung_up || line.out_end == line.out_start || waits-- <= 0) return;
        pollfd p{line.out.fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
}

std::size_t input_room() {
    if (line.in_start == line.in_end) line.in_start = line.in_end = 0;
    if (line.in_start > 0 && line.in_end == buffer_size) {
        std::memmove(line.inbuf, line.inbuf + line.in_start, line.in_end - line.in_start);
        line.in_end -= line.in_start;
        line.in_start = 0;
    }
    return buffer_size - line.in_end;
}

std::size_t output_room() {
    if (line.out_start == line.out_end) line.out_start = line.out_end = 0;
    if (line.out_start > 0) {
        std::memmove(line.outbuf, line.outbuf + line.out_start, line.out_end - line.out_start);
        line.out_end -= line.out_start;
        line.out_start = 0;
    }
    return line.out_limit - line.out_end;
}

// Reads and drops what the descriptor holds, up to one chunk, when the line
// was given up and its buffer is full.
void drop_waiting_input() {
    if (!line.abandoned || input_room() > 0) return;
    static std::uint8_t scratch[drop_chunk];
    ssize_t got;
    do {
        got = read(line.in.fd, scratch, sizeof scratch);
    } while (got < 0 && errno == EINTR);
    if (got > 0) line.dropped += static_cast<std::uint64_t>(got);
    else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) mark_hung_up();
}

// The watches are asked for their events before every poll of idle(): this
// is where a waiting door's output leaves, in one write per burst.
short in_events(void*) {
    if (!line.open || line.hung_up) return 0;
    drop_waiting_input();
    return input_room() > 0 && !line.hung_up ? POLLIN : 0;
}

short out_events(void*) {
    if (!line.open || line.hung_up) return 0;
    line_flush();
    return line.out_end > line.out_start ? POLLOUT : 0;
}

short both_events(void* ctx) { return static_cast<short>(out_events(ctx) | in_events(ctx)); }

void run_hook() {
    if (line.event_hook) line.event_hook();
}

void in_ready(void*, short revents) {
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) line_pump();
    // A descriptor that reports only an error or hang-up and gave nothing to
    // read is gone; without this, poll would keep reporting it.
    if ((revents & (POLLERR | POLLNVAL)) && !line.hung_up) mark_hung_up();
    line.modem_read_at = ~std::uint64_t{0};
    run_hook();
}

void out_ready(void*, short revents) {
    if (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) line_flush();
    if ((revents & (POLLERR | POLLNVAL)) && !line.hung_up) mark_hung_up();
    run_hook();
}

void both_ready(void* ctx, short revents) {
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) line_pump();
    if (revents & POLLOUT) line_flush();
    if ((revents & (POLLERR | POLLNVAL)) && !line.hung_up) mark_hung_up();
    line.modem_read_at = ~std::uint64_t{0};
    run_hook();
}

void add_watches() {
    if (same_descriptor()) {
        line.watch_in = add_watch({line.in.fd, both_events, both_ready, nullptr});
    } else {
        line.watch_in = add_watch({line.in.fd, in_events, in_ready, nullptr});
        line.watch_out = add_watch({line.out.fd, out_events, out_ready, nullptr});
    }
}

int modem_status() {
    std::uint64_t t = monotonic_ms();
    if (t != line.modem_read_at) {
        int bits = 0;
        if (ioctl(line.in.fd, TIOCMGET, &bits) == 0) line.modem_bits = bits;
        line.modem_read_at = t;
    }
    return line.modem_bits;
}

bool has_modem_lines() { return line.open && line.in.kind == line_kind::modem_tty; }

void end_connection() {
    if (line.hung_up) return;
    if (line.in.kind == line_kind::socket) {
        shutdown(line.in.fd, SHUT_RDWR);
        if (!same_descriptor() && line.out.kind == line_kind::socket) shutdown(line.out.fd, SHUT_RDWR);
    } else {
        // Put the null device in place of the caller's descriptors, so the
        // host sees the hang-up while the descriptor numbers stay taken.
        restore_modes();
        int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd >= 0) {
            dup2(null_fd, line.in.fd);
            if (!same_descriptor()) dup2(null_fd, line.out.fd);
            close(null_fd);
        }
        line.in.termios_saved = line.out.termios_saved = false;
        line.in.saved_status_flags = line.out.saved_status_flags = -1;
    }
    mark_hung_up();
}

std::string describe_setting(int port, const char* value) {
    std::string name = "DOOR_COM" + std::to_string(port);
    if (!value) return name + " (unset, so /dev/ttyS" + std::to_string(port - 1) + ")";
    return name + "=" + value;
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
    if (line.hung_up || line.abandoned) return;
    if (output_room() < n) line_flush();
    if (output_room() < n) return;
    std::memcpy(line.outbuf + line.out_end, p, n);
    line.out_end += n;
}

void send_as_they_are(std::string_view s) {
    send_as_they_are(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void take_received(const std::uint8_t* raw, std::size_t n) {
    std::uint8_t answers[buffer_size + telnet_reply_slack];
    telnet_replies replies{answers, sizeof answers};
    line.in_end += codec_decode(line.codec, raw, n, line.inbuf + line.in_end, replies);
    if (replies.count > 0) send_as_they_are(answers, replies.count);
}

void offer_telnet_options() {
    if (!line.codec.telnet) return;
    std::uint8_t offer[telnet_offer_size];
    send_as_they_are(offer, telnet_offer(line.codec.telnet_in, offer));
    line_flush();
}

}  // namespace

bool line_is_utf8() { return line.open && line.codec.utf8; }
bool line_detects_charset() { return line.open && line.detect_charset; }
int line_caller_rows() { return line.open && line.codec.telnet ? line.codec.telnet_in.rows : 0; }

void line_detect_charset(std::uint32_t wait_ms) {
    if (!line.open || !line.detect_charset) return;
    line.detect_charset = false;
    if (line.hung_up || line.abandoned) return;
    send_as_they_are(charset_probe);
    line_flush();
    // The answer is the terminal's, not the caller's: nothing received is
    // handed on until it came, and it is taken out of the input then.
    line.probing = true;
    const std::uint64_t start = monotonic_ms();
    int column = 0;
    for (;;) {
        std::size_t at = 0, length = 0;
        if (find_cursor_report(line.inbuf + line.in_start, line.in_end - line.in_start, at, length, column)) {
            std::uint8_t* report = line.inbuf + line.in_start + at;
            std::memmove(report, report + length, line.in_end - (line.in_start + at + length));
            line.in_end -= length;
            break;
        }
        if (line.hung_up || monotonic_ms() - start >= wait_ms) break;
        idle();
    }
    line.probing = false;
    send_as_they_are(charset_probe_erase);
    line_flush();
    line.codec.utf8 = column == charset_probe_utf8_column;
}

bool line_open(int port, std::string& error) {
    line_close();
    const std::string var = "DOOR_COM" + std::to_string(port);
    const char* raw = std::getenv(var.c_str());
    std::string value = raw ? raw : "";
    const line_options options = take_line_options(value);
    std::string setting = describe_setting(port, raw);
    std::string why;

    int in_fd = -1, out_fd = -1;
    bool owned = false;
    if (raw && value == "stdio") {
        if (!descriptor_allows(0, 'r', why) || !descriptor_allows(1, 'w', why) || !answers(0, why) ||
            !answers(1, why)) {
            error = setting + ": " + why;
            return false;
        }
        in_fd = 0;
        out_fd = 1;
    } else if (raw && value.rfind("fd:", 0) == 0) {
        std::string digits = value.substr(3);
        char* end = nullptr;
        errno = 0;
        long n = digits.empty() ? -1 : std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != 0 || errno != 0 || n < 0 || n > 65535) {
            error = setting + ": \"" + digits + "\" is not a descriptor number";
            return false;
        }
        if (!descriptor_allows(static_cast<int>(n), 'b', why) || !answers(static_cast<int>(n), why)) {
            error = setting + ": " + why;
            return false;
        }
        in_fd = out_fd = static_cast<int>(n);
    } else {
        std::string path = raw ? value : "/dev/ttyS" + std::to_string(port - 1);
        if (path.empty()) {
            error = setting + ": no device named";
            return false;
        }
        // Non-blocking: a modem line without carrier must not hold the open.
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = setting + ": cannot open " + path + ": " + system_error(errno);
            return false;
        }
        if (!answers(fd, why)) {
            close(fd);
            error = setting + ": " + path + ": " + why;
            return false;
        }
        in_fd = out_fd = fd;
        owned = true;
    }

    line.port = port;
    line.owned = owned;
    line.hung_up = false;
    line.abandoned = false;
    line.dropped = 0;
    line.blocked = false;
    line.writes = 0;
    line.codec = {};
    line.codec.telnet = options.telnet;
    line.codec.utf8 = options.charset == line_charset::utf8;
    line.detect_charset = options.charset == line_charset::detect;
    line.probing = false;
    line.in_start = line.in_end = line.out_start = line.out_end = 0;
    line.modem_read_at = ~std::uint64_t{0};
    line.in = {};
    line.out = {};
    take_descriptor(line.in, in_fd);
    if (out_fd != in_fd) take_descriptor(line.out, out_fd);
    else line.out = line.in;
    line.out_limit = line.in.kind == line_kind::modem_tty ? modem_output_size : output_size;
    line.open = true;
    if (!restore_registered) {
        add_restore_action(restore_modes);
        restore_registered = true;
    }
    add_watches();
    offer_telnet_options();
    return true;
}

void line_close() {
    if (!line.open) return;
    if (line.watch_in >= 0) remove_watch(line.watch_in);
    if (line.watch_out >= 0) remove_watch(line.watch_out);
    line.watch_in = line.watch_out = -1;
    restore_modes();
    if (line.owned) close(line.in.fd);
    line.open = false;
    line.port = 0;
    line.in = {};
    line.out = {};
    line.in_start = line.in_end = line.out_start = line.out_end = 0;
}

bool line_is_open() { return line.open; }
int line_port() { return line.open ? line.port : 0; }
int line_input_fd() { return line.open ? line.in.fd : -1; }
int line_output_fd() { return line.open ? line.out.fd : -1; }
bool line_is_telnet() { return line.open && line.codec.telnet; }
bool line_is_tty() { return has_modem_lines(); }
void line_set_event_hook(void (*hook)()) { line.event_hook = hook; }

std::size_t line_available() { return line.open && !line.probing ? line.in_end - line.in_start : 0; }

std::size_t line_take(std::uint8_t* out, std::size_t n) {
    std::size_t have = line_available();
    if (n > have) n = have;
    if (n == 0) return 0;
    std::memcpy(out, line.inbuf + line.in_start, n);
    line.in_start += n;
    return n;
}

// Reads from the descriptor now, without waiting, if there is room.
void line_pump() {
    if (!line.open || line.hung_up) return;
    std::size_t room = input_room();
    if (room == 0) {
        drop_waiting_input();
        return;
    }
    std::uint8_t raw[buffer_size];
    ssize_t got;
    do {
        got = read(line.in.fd, raw, room);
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
    if (line.hung_up || line.abandoned || !line_carrier()) return true;  // nobody is listening
    if (line.blocked) return false;
    std::uint8_t wire[3];
    std::size_t need = codec_encode(line.codec, byte, wire);
    if (line.out_limit - line.out_end < need && output_room() < need) {
        line_flush();
        if (line.blocked || output_room() < need) return false;
    }
    std::memcpy(line.outbuf + line.out_end, wire, need);
    line.out_end += need;
    return true;
}

bool line_put(std::uint8_t byte) {
    if (!line.open) return false;
    // Most bytes: room in the buffer of a line that takes output. Carrier
    // and a hang-up signal are looked at when the buffer is written.
    if (line.out_end < line.out_limit && !line.blocked && !line.hung_up && !line.abandoned &&
        sent_as_is(byte) && !has_modem_lines()) {
        line.outbuf[line.out_end++] = byte;
        return true;
    }
    return put_slowly(byte);
}

std::size_t line_write(const std::uint8_t* data, std::size_t n) {
    if (!line.open) return 0;
    std::size_t done = 0;
    while (done < n) {
        // A run that fits the buffer of a line taking output is one copy;
        // anything else goes byte by byte.
        std::size_t room = line.out_limit - line.out_end;
        if (room > 0 && !line.blocked && !line.hung_up && !line.abandoned && !has_modem_lines()) {
            std::size_t run = codec_plain_run(line.codec, data + done, n - done < room ? n - done : room);
            if (run > 0) {
                std::memcpy(line.outbuf + line.out_end, data + done, run);
                line.out_end += run;
                done += run;
                continue;
            }
        }
        if (!put_slowly(data[done])) break;
        ++done;
    }
    return done;
}

void line_flush() {
    if (!line.open) return;
    if (line.hung_up || line.abandoned || !line_carrier()) {
        line.out_start = line.out_end = 0;
        return;
    }
    while (line.out_end > line.out_start) {
        std::size_t n = line.out_end - line.out_start;
        ssize_t put;
        if (line.out.kind == line_kind::socket)
            put = send(line.out.fd, line.outbuf + line.out_start, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        else
            put = write(line.out.fd, line.outbuf + line.out_start, n);
        if (put > 0) {
            ++line.writes;
            line.out_start += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            line.blocked = true;
            break;
        } else {
            mark_hung_up();
            break;
        }
    }
    if (line.out_start == line.out_end) {
        line.out_start = line.out_end = 0;
        line.blocked = false;
    }
}

std::size_t line_pending_output() { return line.open ? line.out_end - line.out_start : 0; }
std::uint64_t line_write_count() { return line.writes; }

void line_abandon() {
    if (!line.open || line.abandoned) return;
    line.abandoned = true;
    line.blocked = false;
    line.out_start = line.out_end = 0;
}

bool line_abandoned() { return line.open && line.abandoned; }
std::uint64_t line_input_dropped() { return line.dropped; }

bool line_carrier() {
    if (!line.open || line.hung_up || line.abandoned || hangup_signalled()) return false;
    if (has_modem_lines()) return (modem_status() & TIOCM_CAR) != 0;
    return true;
}

bool line_cts() {
    if (!line.open) return false;
    if (!line_carrier()) return true;  // output is discarded then; never hold it up
    if (has_modem_lines()) return (modem_status() & TIOCM_CTS) != 0;
    return !line.blocked;
}

bool line_dsr() {
    if (!line.open || line.hung_up || line.abandoned) return false;
    if (has_modem_lines()) return (modem_status() & TIOCM_DSR) != 0;
    return true;
}

std::uint8_t line_modem_bits() {
    if (!line_carrier()) return line.open ? 0x10 : 0x00;  // CTS: see line_cts
    if (has_modem_lines()) {
        int m = modem_status();
        return static_cast<std::uint8_t>(0x80 | ((m & TIOCM_DSR) ? 0x20 : 0) | ((m & TIOCM_CTS) ? 0x10 : 0));
    }
    return static_cast<std::uint8_t>(0xA0 | (line.blocked ? 0 : 0x10));
}

void line_set_dtr(bool on) {
    if (!line.open) return;
    if (has_modem_lines()) {
        int bit = TIOCM_DTR;
        ioctl(line.in.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
        line.modem_read_at = ~std::uint64_t{0};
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
    int bit = TIOCM_RTS;
    ioctl(line.in.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

}  // namespace platform
