// The sysop terminal: raw mode, the screen mirror and the raw key bytes.
//
// The mirror keeps what the terminal shows and, on a flush, sends only the
// cells that differ from the screen buffer, in one write. Sequences it sends:
//   ESC [ r ; c H          cursor to row r, column c
//   ESC [ 0 ; f ; b [;5] m colours: f 30-37 or 90-97 (bright), b 40-47, 5 blink
//   ESC [ ? 25 l / h       hide / show the cursor
//   ESC [ ? 7 l / h        line wrap off while attached / on again
//   ESC [ H ESC [ 2 J      clear, when the terminal is taken or resized
//   BEL                    for every bell the screen rang (a few per flush)
// Cell bytes go out as UTF-8 (the CP437 glyph). Rows and columns beyond the
// terminal's size are not drawn.
#include "platform/console/terminal.h"

#include "platform/cp437.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/attach.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/console/keyboard.h"
#include "platform/process.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"

namespace platform {

namespace {

// What the terminal shows, as far as the mirror knows.
struct mirror_state {
    cell shown[max_screen_rows][screen_columns];
    bool valid = false;  // false: the terminal's contents are unknown, draw everything
    int attr = -1;       // colours in force on the terminal, -1 unknown
    int x = 0, y = 0;    // terminal cursor, 0 unknown
    int cursor_shown = -1;
    std::uint32_t bells = 0;
    std::uint64_t generation = 0;
};

struct terminal_state {
    bool attached = false;
    // The terminal is an attached sysop's client on a socket: no terminal
    // modes, the size as the client tells it, writes that never block.
    bool client = false;
    attach_frames frames{};
    std::string pending;  // bytes the client has not taken yet
    bool suspended = false;
    bool raw = false;
    bool own_fd = false;  // opened from DOOR_CONSOLE, closed on detach
    int in_fd = -1;
    int out_fd = -1;
    int rows = 0, columns = 0;
    termios saved{};
    int watch_slot = -1;
    bool restore_registered = false;
    std::uint64_t last_flush_ms = 0;
    mirror_state mirror;
    std::string out;  // the bytes of one flush, reused
};

terminal_state term;

constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> ANSI colour
constexpr int max_bells_per_flush = 3;

// A client that has not taken this much of the screen is too slow to follow.
constexpr std::size_t client_backlog_limit = 1 << 20;

// Writes all of s, retrying short writes; false when the terminal is gone.
bool write_all(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void append_number(std::string& out, int n) {
    char buf[12];
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

void append_position(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row);
    out += ';';
    append_number(out, column);
    out += 'H';
}

void append_colours(std::string& out, std::uint8_t attr) {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    out += "\x1b[0;";
    append_number(out, fg < 8 ? 30 + ansi_colour[fg] : 90 + ansi_colour[fg - 8]);
    out += ';';
    append_number(out, 40 + ansi_colour[bg]);
    if (attr & 0x80) out += ";5";
    out += 'm';
}

constexpr int short_gap = 4;

bool same_colours(int row, int from, int to, int attr) {
    for (int c = from; c < to; ++c)
        if (screen_cell(c, row).attr != attr) return false;
    return true;
}

// Old cells, new cells -> bytes.
void build_update(mirror_state& m, std::string& out, int rows, int columns) {
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            const cell& now = screen_cell(c, r);
            cell& was = m.shown[r - 1][c - 1];
            if (m.valid && was.ch == now.ch && was.attr == now.attr) continue;
            if (m.y == r && m.x > 0 && m.x < c && c - m.x <= short_gap && same_colours(r, m.x, c, m.attr)) {
                // A short run of unchanged cells costs less than a positioning.
                for (int g = m.x; g < c; ++g) out += cp437_to_utf8(screen_cell(g, r).ch);
                m.x = c;
            }
            if (m.y != r || m.x != c) append_position(out, r, c);
            if (m.attr != now.attr) {
                append_colours(out, now.attr);
                m.attr = now.attr;
            }
            out += cp437_to_utf8(now.ch);
            was = now;
            m.y = r;
            m.x = c < columns ? c + 1 : 0;  // past the last column the terminal's cursor is its own
        }
    }
    m.valid = true;

    std::uint32_t bells = screen_bells();
    std::uint32_t rung = bells >= m.bells ? bells - m.bells : bells;  // a new screen counts from 0
    for (std::uint32_t i = 0; i < rung && i < max_bells_per_flush; ++i) out += '\x07';
    m.bells = bells;

    if (screen_cursor_hidden()) {
        if (m.cursor_shown != 0) out += "\x1b[?25l";
        m.cursor_shown = 0;
    } else {
        int x = window_left() + screen_where_x() - 1;
        int y = window_top() + screen_where_y() - 1;
        if (x <= columns && y <= rows && (m.x != x || m.y != y)) {
            append_position(out, y, x);
            m.x = x;
            m.y = y;
        }
        if (m.cursor_shown != 1) out += "\x1b[?25h";
        m.cursor_shown = 1;
    }
    m.generation = screen_generation();
}

void read_size() {
    if (term.client) return;  // the client says its size
    winsize ws{};
    if (::ioctl(term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
        term.rows = ws.ws_row;
        term.columns = ws.ws_col;
    } else {
        term.rows = 0;
        term.columns = 0;
    }
}

int drawn_rows() {
    int r = screen_rows();
    return term.rows > 0 && term.rows < r ? term.rows : r;
}

int drawn_columns() { return term.columns > 0 && term.columns < screen_columns ? term.columns : screen_columns; }

// The terminal is cleared and its mirror forgotten, so that the next flush
// draws every cell; the bells already rung stay counted. A terminal being
// taken also has its line wrap turned off.
void start_over(std::string& out, std::uint32_t bells, bool taking) {
    out += taking ? "\x1b[0m\x1b[?7l\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
    term.mirror = mirror_state{};
    term.mirror.bells = bells;
    term.mirror.x = term.mirror.y = 1;
}

void enter_raw() {
    termios raw = term.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(term.in_fd, TCSANOW, &raw) == 0) term.raw = true;
    std::string take;
    start_over(take, screen_bells(), true);
    write_all(term.out_fd, take.data(), take.size());
}

// Gives the terminal its own settings back, with the cursor below the local
// screen so that what the door showed stays readable. Safe in a signal
// handler: no allocation, only write and tcsetattr.
void leave_raw() {
    static const char reset[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[";
    char seq[48];
    std::size_t n = sizeof reset - 1;
    std::memcpy(seq, reset, n);
    int rows = drawn_rows();
    char digits[4];
    int nd = 0;
    do {
        digits[nd++] = static_cast<char>('0' + rows % 10);
        rows /= 10;
    } while (rows > 0 && nd < 4);
    while (nd > 0) seq[n++] = digits[--nd];
    for (char c : {';', '1', 'H', '\r', '\n'}) seq[n++] = c;
    write_all(term.out_fd, seq, n);
    if (term.raw) ::tcsetattr(term.in_fd, TCSANOW, &term.saved);
    term.raw = false;
}

// The terminal went away (the sysop's window closed, the client detached):
// carry on headless.
void let_go() {
    if (term.watch_slot >= 0) remove_watch(term.watch_slot);
    term.watch_slot = -1;
    if (term.raw) ::tcsetattr(term.in_fd, TCSANOW, &term.saved);
    term.raw = false;
    if (term.own_fd) ::close(term.in_fd);
    term.attached = false;
    term.in_fd = term.out_fd = -1;
    term.own_fd = false;
    term.client = false;
    term.pending.clear();
}

// Gives the client what it can take now; the rest waits for the socket to
// drain. A client that falls too far behind is let go.
void send_pending() {
    while (!term.pending.empty()) {
        ssize_t w = ::send(term.out_fd, term.pending.data(), term.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            term.pending.erase(0, static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        let_go();
        return;
    }
    if (term.pending.size() > client_backlog_limit) let_go();
}

short watch_events(void*) {
    if (!term.attached || term.suspended) return 0;
    if (term.mirror.generation != screen_generation() || term.mirror.bells != screen_bells()) terminal_flush();
    if (!term.attached) return 0;
    return static_cast<short>(POLLIN | (term.pending.empty() ? 0 : POLLOUT));
}

void watch_ready(void*, short revents) {
    if (term.client && (revents & POLLOUT)) send_pending();
    if (revents & (POLLIN | POLLHUP | POLLERR)) terminal_read_input();
}

void restore_on_exit() {
    if (!term.attached || term.suspended) return;
    if (!in_signal_handler()) terminal_flush();
    if (!term.attached) return;
    // A client restores its own terminal; the door only stops drawing.
    if (!term.client) leave_raw();
    term.suspended = true;  // nothing more reaches the terminal on the way out
}

void client_keys(void*, const std::uint8_t* bytes, std::size_t n) { keyboard_feed(bytes, n); }

// A client window of another size is drawn anew.
void client_size(void*, int rows, int columns) {
    if (rows == term.rows && columns == term.columns) return;
    term.rows = rows;
    term.columns = columns;
    start_over(term.pending, term.mirror.bells, false);
}

const attach_sink client_sink{nullptr, client_keys, client_size, nullptr};

}  // namespace

void terminal_attach(bool caller_on_stdio) {
    if (term.attached) terminal_detach();
    const char* setting = std::getenv("DOOR_CONSOLE");
    int in_fd = -1, out_fd = -1;
    bool own = false;
    if (setting && *setting) {
        std::string attach_path;
        // An attachable console waits headless for its sysop (attach.cpp).
        if (std::strcmp(setting, "none") == 0 || console_attach_requested(attach_path)) return;
        int fd = ::open(setting, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "zandrel: DOOR_CONSOLE=%s: %s; running without a sysop terminal\n", setting,
                         std::strerror(errno));
            return;
        }
        if (!::isatty(fd)) {
            std::fprintf(stderr, "zandrel: DOOR_CONSOLE=%s is not a terminal; running without a sysop terminal\n",
                         setting);
            ::close(fd);
            return;
        }
        in_fd = out_fd = fd;
        own = true;
    } else {
        if (caller_on_stdio || !::isatty(0) || !::isatty(1)) return;
        in_fd = 0;
        out_fd = 1;
    }
    if (::tcgetattr(in_fd, &term.saved) != 0) {
        if (own) ::close(in_fd);
        return;
    }
    term.in_fd = in_fd;
    term.out_fd = out_fd;
    term.own_fd = own;
    term.attached = true;
    term.suspended = false;
    read_size();
    if (!term.restore_registered) {
        add_restore_action(restore_on_exit);
        term.restore_registered = true;
    }
    enter_raw();
    term.watch_slot = add_watch(watch{in_fd, watch_events, watch_ready, nullptr});
}

void terminal_detach() {
    if (!term.attached) return;
    if (!term.suspended) {
        terminal_flush();
        if (term.attached && !term.client) leave_raw();
    }
    if (term.attached) let_go();
}

bool terminal_take_client(int fd, int rows, int columns, bool take_over) {
    if (term.attached && !take_over) return false;
    if (term.client) {
        // The sysop who was attached hears why the screen stops.
        static const char told[] = "\x1b[0m\r\nzandrel: another sysop took the console over.\r\n";
        term.pending += told;
        send_pending();
    }
    if (term.attached) terminal_detach();
    term.client = true;
    term.in_fd = term.out_fd = fd;
    term.own_fd = true;
    term.attached = true;
    term.suspended = false;
    term.rows = rows;
    term.columns = columns;
    attach_frames_reset(term.frames);
    term.pending = "A";
    start_over(term.pending, screen_bells(), true);
    if (!term.restore_registered) {
        add_restore_action(restore_on_exit);
        term.restore_registered = true;
    }
    term.watch_slot = add_watch(watch{fd, watch_events, watch_ready, nullptr});
    terminal_flush();
    return true;
}

bool terminal_is_client() { return term.attached && term.client; }

namespace {

// While a program runs for a client, the client's frames go to the
// program's pseudo-terminal.
struct relay_target {
    int master;
};

void relay_keys(void* ctx, const std::uint8_t* bytes, std::size_t n) {
    int master = static_cast<relay_target*>(ctx)->master;
    while (n > 0) {
        ssize_t w = ::write(master, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
}

void relay_size(void* ctx, int rows, int columns) {
    client_size(nullptr, rows, columns);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(static_cast<relay_target*>(ctx)->master, TIOCSWINSZ, &ws);
}

}  // namespace

bool terminal_open_program_pty(int& master, int& slave) {
    master = slave = -1;
    if (!terminal_is_client()) return false;
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        master = -1;
        return false;
    }
    const char* name = ::ptsname(master);
    slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        ::close(master);
        master = -1;
        return false;
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(term.rows > 0 ? term.rows : 25);
    ws.ws_col = static_cast<unsigned short>(term.columns > 0 ? term.columns : 80);
    ::ioctl(slave, TIOCSWINSZ, &ws);
    return true;
}

void terminal_relay_program_pty(int master) {
    relay_target target{master};
    const attach_sink sink{nullptr, relay_keys, relay_size, &target};
    send_pending();
    while (term.attached && term.client) {
        pollfd p[2] = {{master, POLLIN, 0}, {term.in_fd, static_cast<short>(POLLIN | (term.pending.empty() ? 0 : POLLOUT)), 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // the program and its children have closed their terminal
            term.pending.append(buf, static_cast<std::size_t>(n));
        }
        if (p[1].revents & POLLOUT) send_pending();
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::uint8_t buf[512];
            ssize_t n = ::read(term.in_fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                let_go();  // the sysop detached: the program loses its terminal
                return;
            }
            attach_frames_feed(term.frames, buf, static_cast<std::size_t>(n), sink);
        }
        if (!term.pending.empty()) send_pending();
    }
}

bool terminal_attached() { return term.attached; }
int terminal_input_fd() { return term.attached ? term.in_fd : -1; }
int terminal_output_fd() { return term.attached ? term.out_fd : -1; }
int terminal_rows() { return term.attached ? term.rows : 0; }

void terminal_flush() {
    if (!term.attached || term.suspended) return;
    term.out.clear();
    // A terminal window the sysop resized is drawn anew; the local screen
    // keeps its rows.
    int rows = term.rows, columns = term.columns;
    read_size();
    if (rows != term.rows || columns != term.columns) {
        start_over(term.out, term.mirror.bells, false);
    }
    build_update(term.mirror, term.out, drawn_rows(), drawn_columns());
    term.last_flush_ms = monotonic_ms();
    if (term.out.empty()) return;
    if (term.client) {
        term.pending += term.out;
        send_pending();
        return;
    }
    if (!write_all(term.out_fd, term.out.data(), term.out.size())) let_go();
}

void terminal_read_input() {
    if (!term.attached || term.suspended) return;
    for (;;) {
        pollfd p{term.in_fd, POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (p.revents & POLLIN) {
            std::uint8_t buf[256];
            ssize_t n = ::read(term.in_fd, buf, sizeof buf);
            if (n > 0) {
                if (term.client)
                    attach_frames_feed(term.frames, buf, static_cast<std::size_t>(n), client_sink);
                else
                    keyboard_feed(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        }
        // Hung up, or readable with nothing to read: the terminal is gone.
        let_go();
        return;
    }
    // Output that flows without waits is still shown now and then.
    if (term.mirror.generation != screen_generation() &&
        monotonic_ms() - term.last_flush_ms >= terminal_flush_interval_ms)
        terminal_flush();
}

void terminal_suspend() {
    if (!term.attached || term.suspended) return;
    terminal_flush();
    if (!term.attached) return;
    if (!term.client) leave_raw();
    term.suspended = true;
}

void terminal_resume() {
    if (!term.attached || !term.suspended) return;
    term.suspended = false;
    if (term.client) {
        // What a program drew on the client's screen is drawn over whole.
        start_over(term.pending, term.mirror.bells, true);
    } else {
        read_size();
        enter_raw();
    }
    terminal_flush();
}

}  // namespace platform
