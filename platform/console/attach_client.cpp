// The attachable sysop console, the sysop's side (`zandrel --attach PATH`):
// the sysop's terminal in raw mode, the door's screen shown as it comes, the
// terminal's keys and window size sent in frames, until the detach key, a
// closed terminal or the door's end. The terminal's own settings come back on
// every way out.
#include "platform/console/attach_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console/attach.h"

namespace platform {

namespace {

struct client_state {
    int sock = -1;
    bool raw = false;
    termios saved{};
    int signal_pipe[2] = {-1, -1};
};

client_state client;

void window_size(int& rows, int& columns) {
    winsize ws{};
    rows = 25;
    columns = 80;
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
        rows = ws.ws_row;
        columns = ws.ws_col;
    }
}

// The terminal's modes back, and the cursor on its last row, so that what
// the door showed stays readable above the client's last words.
void restore_terminal() {
    if (!client.raw) return;
    int rows = 25, columns = 80;
    window_size(rows, columns);
    char reset[64];
    int n = std::snprintf(reset, sizeof reset, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[%d;1H\r\n", rows);
    ssize_t w = ::write(1, reset, static_cast<std::size_t>(n));
    (void)w;
    ::tcsetattr(0, TCSANOW, &client.saved);
    client.raw = false;
}

// SIGWINCH asks for a size frame; SIGHUP and SIGTERM end the client (the
// door goes on). The handler only writes the signal's number to the pipe.
void on_signal(int sig) {
    unsigned char b = static_cast<unsigned char>(sig);
    ssize_t w = ::write(client.signal_pipe[1], &b, 1);
    (void)w;
}


bool send_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::send(client.sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool write_out(const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(1, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void enter_raw() {
    if (::tcgetattr(0, &client.saved) != 0) return;
    termios raw = client.saved;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(0, TCSANOW, &raw) == 0) client.raw = true;
}

}  // namespace

int attach_client(const std::string& path, bool take_over) {
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "zandrel: %s: not a console socket path\n", path.c_str());
        return 1;
    }
    if (!::isatty(0) || !::isatty(1)) {
        std::fprintf(stderr, "zandrel: --attach needs a terminal\n");
        return 1;
    }
    client.sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (client.sock < 0 || ::connect(client.sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "zandrel: cannot attach to %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    if (::pipe2(client.signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int rows, columns;
    window_size(rows, columns);
    std::string hello(1, static_cast<char>(take_over ? 1 : 0));
    hello += attach_size_payload(rows, columns);
    // A door that refuses may close before the hello is sent; its reason
    // is read all the same.
    send_all(attach_frame('H', hello));

    // The answer: 'A' and the screen, or 'R' and the reason.
    char answer = 0;
    ssize_t n;
    do n = ::read(client.sock, &answer, 1);
    while (n < 0 && errno == EINTR);
    if (n <= 0 || answer != 'A') {
        std::string reason;
        char buf[512];
        while ((n = ::read(client.sock, buf, sizeof buf)) > 0) reason.append(buf, static_cast<std::size_t>(n));
        if (reason.empty()) reason = "zandrel: the door closed the connection\r\n";
        std::fprintf(stderr, "%s", reason.c_str());
        return 1;
    }

    enter_raw();
    const char* farewell = "zandrel: detached; the door goes on";
    for (;;) {
        pollfd p[3] = {{0, POLLIN, 0}, {client.sock, POLLIN, 0}, {client.signal_pipe[0], POLLIN, 0}};
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[2].revents & POLLIN) {
            unsigned char sig = 0;
            bool end = false;
            while (::read(client.signal_pipe[0], &sig, 1) == 1) {
                if (sig == SIGWINCH) {
                    window_size(rows, columns);
                    if (!send_all(attach_frame('W', attach_size_payload(rows, columns)))) end = true;
                } else {
                    end = true;
                }
            }
            if (end) break;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            n = ::read(client.sock, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                farewell = "zandrel: the door closed the console";
                break;
            }
            if (!write_out(buf, static_cast<std::size_t>(n))) break;
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            n = ::read(0, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the sysop's terminal closed: detach
            const char* detach = static_cast<const char*>(std::memchr(buf, attach_detach_key, static_cast<std::size_t>(n)));
            std::size_t keys = detach ? static_cast<std::size_t>(detach - buf) : static_cast<std::size_t>(n);
            if (keys > 0 && !send_all(attach_frame('K', std::string_view(buf, keys)))) break;
            if (detach) break;
        }
    }
    restore_terminal();
    ::close(client.sock);
    std::fprintf(stderr, "%s\n", farewell);
    return 0;
}

}  // namespace platform
