#include "platform/line/line_device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"

namespace platform {

namespace {

// The system's reason for a failed call, for the reports.
std::string system_error(int err) { return std::strerror(err); }

void restore_descriptor(descriptor_state& d) {
    if (d.fd < 0) return;
    if (d.saved_unsent_mark >= 0)
        setsockopt(d.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &d.saved_unsent_mark, sizeof d.saved_unsent_mark);
    if (d.saved_send_buffer >= 0) {
        // The system reports twice what was asked for, and doubles again.
        int asked = d.saved_send_buffer / 2;
        setsockopt(d.fd, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked);
    }
    if (d.termios_saved) tcsetattr(d.fd, TCSANOW, &d.saved_termios);
    if (d.saved_status_flags >= 0) fcntl(d.fd, F_SETFL, d.saved_status_flags);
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

// What a socket line may hold in flight: whatever the socket holds when the
// caller's Ctrl-K or Ctrl-S arrives still reaches the caller, so a caller
// on a line that takes everything at once would otherwise receive the
// system's whole buffer (megabytes on a TCP connection) after the key. A
// Unix socket holds its send buffer (the system doubles the size asked for);
// a TCP connection keeps its send buffer and its tuning, and its unsent
// bytes are bounded instead.
constexpr int unix_send_buffer = 48 * 1024;
constexpr int tcp_unsent_bytes = 64 * 1024;

void bound_in_flight(descriptor_state& d) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(d.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    int now = 0;
    socklen_t size = sizeof now;
    if (a.ss_family == AF_UNIX) {
        int type = 0;
        socklen_t type_size = sizeof type;
        d.unix_stream = getsockopt(d.fd, SOL_SOCKET, SO_TYPE, &type, &type_size) == 0 && type == SOCK_STREAM;
        if (getsockopt(d.fd, SOL_SOCKET, SO_SNDBUF, &now, &size) != 0 || now <= 2 * unix_send_buffer) return;
        if (setsockopt(d.fd, SOL_SOCKET, SO_SNDBUF, &unix_send_buffer, sizeof unix_send_buffer) == 0)
            d.saved_send_buffer = now;
    } else if (a.ss_family == AF_INET || a.ss_family == AF_INET6) {
        if (getsockopt(d.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &now, &size) != 0) return;
        if (now > 0 && now <= tcp_unsent_bytes) return;
        if (setsockopt(d.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &tcp_unsent_bytes, sizeof tcp_unsent_bytes) == 0)
            d.saved_unsent_mark = now;
    }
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
    if (d.kind == line_kind::socket) bound_in_flight(d);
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

std::string describe_setting(int port, const char* value) {
    std::string name = "DOOR_COM" + std::to_string(port);
    if (!value) return name + " (unset, so /dev/ttyS" + std::to_string(port - 1) + ")";
    return name + "=" + value;
}

}  // namespace

bool open_line_device(int port, line_device& d, line_options& options, std::string& error) {
    const std::string var = "DOOR_COM" + std::to_string(port);
    const char* raw = std::getenv(var.c_str());
    std::string value = raw ? raw : "";
    const line_options taken = take_line_options(value);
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

    options = taken;
    d.owned = owned;
    d.modem_read_at = ~std::uint64_t{0};
    d.in = {};
    d.out = {};
    take_descriptor(d.in, in_fd);
    if (out_fd != in_fd) take_descriptor(d.out, out_fd);
    else d.out = d.in;
    return true;
}

void close_line_device(line_device& d) {
    if (d.owned) close(d.in.fd);
    d.in = {};
    d.out = {};
}

bool same_descriptor(const line_device& d) { return d.in.fd == d.out.fd; }

void restore_descriptors(line_device& d) {
    // Output first: when both are the same terminal (stdio on one tty), what
    // the output side saved was already changed by the input side.
    if (!same_descriptor(d)) restore_descriptor(d.out);
    restore_descriptor(d.in);
}

std::uint8_t modem_status(line_device& d) {
    std::uint64_t t = monotonic_ms();
    if (t != d.modem_read_at) {
        int bits = 0;
        if (ioctl(d.in.fd, TIOCMGET, &bits) == 0) d.modem_bits = bits;
        d.modem_read_at = t;
    }
    const int m = d.modem_bits;
    return static_cast<std::uint8_t>(((m & TIOCM_CAR) ? modem_dcd : 0) | ((m & TIOCM_DSR) ? modem_dsr : 0) |
                                     ((m & TIOCM_CTS) ? modem_cts : 0));
}

void device_set_dtr(line_device& d, bool on) {
    int bit = TIOCM_DTR;
    ioctl(d.in.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
    d.modem_read_at = ~std::uint64_t{0};
}

void device_set_rts(line_device& d, bool on) {
    int bit = TIOCM_RTS;
    ioctl(d.in.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void hang_up_device(line_device& d, void (*restore_modes)()) {
    if (d.in.kind == line_kind::socket) {
        shutdown(d.in.fd, SHUT_RDWR);
        if (!same_descriptor(d) && d.out.kind == line_kind::socket) shutdown(d.out.fd, SHUT_RDWR);
        return;
    }
    // Put the null device in place of the caller's descriptors, so the
    // host sees the hang-up while the descriptor numbers stay taken.
    restore_modes();
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, d.in.fd);
        if (!same_descriptor(d)) dup2(null_fd, d.out.fd);
        close(null_fd);
    }
    d.in.termios_saved = d.out.termios_saved = false;
    d.in.saved_status_flags = d.out.saved_status_flags = -1;
}

}  // namespace platform
