// The attachable sysop console, the door's side: the listening socket, the
// check of a connecting sysop, and the hello that decides whether the client
// becomes the sysop terminal (platform/console/terminal.cpp then draws on it).
//
// Bytes the door sends a client: 'A' and the screen (terminal.cpp), or
//   'R' reason CR LF       refused, then closed
#include "platform/console/attach.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/process.h"
#include "platform/console/terminal.h"

namespace platform {

namespace {

constexpr std::size_t hello_size = 3 + 5;

struct listener_state {
    int fd = -1;
    int watch_slot = -1;
    std::string path;
    bool group_access = false;
    gid_t group = 0;
    bool restore_registered = false;
    // A connection whose hello has not arrived yet (at most one).
    int waiting_fd = -1;
    int waiting_slot = -1;
    std::uint8_t hello[hello_size];
    std::size_t hello_len = 0;
    long peer_uid_for_tests = -1;
};

listener_state listener;

bool env_yes(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return false;
    std::string s(v);
    for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s == "yes" || s == "1" || s == "on" || s == "true";
}

int le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

void refuse(int fd, std::string_view reason) {
    std::string text = "R";
    text += reason;
    text += "\r\n";
    ssize_t w = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)w;
    ::close(fd);
}

void drop_waiting() {
    if (listener.waiting_slot >= 0) remove_watch(listener.waiting_slot);
    if (listener.waiting_fd >= 0) ::close(listener.waiting_fd);
    listener.waiting_slot = -1;
    listener.waiting_fd = -1;
    listener.hello_len = 0;
}

// The hello decides: the client becomes the terminal, takes it over, or is
// refused because a sysop is attached already.
void hello_complete() {
    int fd = listener.waiting_fd;
    bool take_over = listener.hello[0] == 'H' && (listener.hello[3] & 1);
    int rows = le16(listener.hello + 4), columns = le16(listener.hello + 6);
    bool is_hello = listener.hello[0] == 'H' && le16(listener.hello + 1) == 5;
    if (listener.waiting_slot >= 0) remove_watch(listener.waiting_slot);
    listener.waiting_slot = -1;
    listener.waiting_fd = -1;
    listener.hello_len = 0;
    if (!is_hello) {
        refuse(fd, "zandrel: not a sysop console client");
        return;
    }
    if (!terminal_take_client(fd, rows, columns, take_over))
        refuse(fd, "zandrel: another sysop is attached to this node (--take-over takes the console over)");
}

short waiting_events(void*) { return POLLIN; }

void waiting_ready(void*, short) {
    // The hello is read exactly, so that no key after it is read here.
    ssize_t n = ::read(listener.waiting_fd, listener.hello + listener.hello_len, hello_size - listener.hello_len);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        drop_waiting();
        return;
    }
    listener.hello_len += static_cast<std::size_t>(n);
    if (listener.hello_len == hello_size) hello_complete();
}

short listen_events(void*) { return listener.fd >= 0 ? POLLIN : 0; }

void listen_ready(void*, short) {
    int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!console_peer_allowed(fd)) {
        refuse(fd, "zandrel: only the door's own user or root may attach to its console");
        return;
    }
    drop_waiting();  // a newer client replaces one that never said hello
    listener.waiting_fd = fd;
    listener.hello_len = 0;
    listener.waiting_slot = add_watch(watch{fd, waiting_events, waiting_ready, nullptr});
}

// The peer's process belongs to the socket's group, as its primary group or
// one of its supplementary groups (the kernel's list of the process).
bool peer_in_group(const ucred& cred, gid_t group) {
    if (cred.gid == group) return true;
    std::string status = "/proc/" + std::to_string(cred.pid) + "/status";
    FILE* f = std::fopen(status.c_str(), "r");
    if (!f) return false;
    char line[512];
    bool member = false;
    while (!member && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Groups:", 7) != 0) continue;
        char* p = line + 7;
        for (;;) {
            char* end = nullptr;
            unsigned long g = std::strtoul(p, &end, 10);
            if (end == p) break;
            if (static_cast<gid_t>(g) == group) member = true;
            p = end;
        }
    }
    std::fclose(f);
    return member;
}

// A socket file at path that no door listens on any more.
bool stale_socket(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    return !live;
}

// Signal-safe: the door's way out removes its socket file.
void remove_socket_file() {
    if (listener.fd >= 0 && !listener.path.empty()) ::unlink(listener.path.c_str());
}

}  // namespace

bool console_attach_requested(std::string& path) {
    const char* v = std::getenv("DOOR_CONSOLE");
    if (!v) return false;
    std::string_view s(v);
    if (s == "attach") {
        path.clear();
        return true;
    }
    if (s.rfind("attach:", 0) == 0 && s.size() > 7) {
        path = std::string(s.substr(7));
        return true;
    }
    return false;
}

std::string console_attach_default_path(const std::string& system_dir, std::string_view node) {
    std::string name = "zandrel-node";
    name += node.empty() ? std::string_view("1") : node;
    name += ".sock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (runtime && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/" + name;
    std::string dir = system_dir.empty() ? "." : system_dir;
    if (dir.back() != '/') dir += '/';
    return dir + name;
}

bool console_listen(const std::string& path, std::string& error) {
    console_stop_listening();
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        error = "the socket path is empty or longer than " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
        return false;
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!stale_socket(path)) {
            error = S_ISSOCK(st.st_mode) ? "another door listens on it" : "a file that is no socket is in the way";
            return false;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    bool group = env_yes("DOOR_ATTACH_GROUP");
    // The socket is born without access for anyone else, then opened to the
    // group when asked: no moment in which another user could connect.
    mode_t old_mask = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 4) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (group) {
        std::string dir = path.substr(0, path.find_last_of('/') + 1);
        struct stat d{};
        if (::stat(dir.empty() ? "." : dir.c_str(), &d) != 0 || ::chown(path.c_str(), static_cast<uid_t>(-1), d.st_gid) != 0 ||
            ::chmod(path.c_str(), 0660) != 0) {
            error = std::string("cannot give the socket its directory's group: ") + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
    }
    std::fprintf(stderr, "zandrel: the sysop console listens on %s (zandrel --attach %s)\n", path.c_str(), path.c_str());
    listener.fd = fd;
    listener.path = path;
    listener.group_access = group;
    if (group) {
        struct stat sock{};
        if (::stat(path.c_str(), &sock) == 0) listener.group = sock.st_gid;
    }
    listener.watch_slot = add_watch(watch{fd, listen_events, listen_ready, nullptr});
    if (!listener.restore_registered) {
        add_restore_action(remove_socket_file);
        listener.restore_registered = true;
    }
    return true;
}

void console_stop_listening() {
    drop_waiting();
    if (listener.watch_slot >= 0) remove_watch(listener.watch_slot);
    listener.watch_slot = -1;
    if (listener.fd >= 0) {
        ::close(listener.fd);
        ::unlink(listener.path.c_str());
    }
    listener.fd = -1;
    listener.path.clear();
}

bool console_listening() { return listener.fd >= 0; }
const std::string& console_listen_path() { return listener.path; }

bool console_peer_allowed(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    long uid = listener.peer_uid_for_tests >= 0 ? listener.peer_uid_for_tests : static_cast<long>(cred.uid);
    if (uid == 0 || uid == static_cast<long>(::geteuid())) return true;
    return listener.group_access && peer_in_group(cred, listener.group);
}

void console_set_peer_uid_for_tests(long uid) { listener.peer_uid_for_tests = uid; }

void attach_frames_reset(attach_frames& f) { f = attach_frames{}; }

void attach_frames_feed(attach_frames& f, const std::uint8_t* bytes, std::size_t n, const attach_sink& out) {
    std::size_t i = 0;
    while (i < n) {
        if (f.head_len < 3) {
            f.head[f.head_len++] = bytes[i++];
            if (f.head_len < 3) continue;
            f.type = f.head[0];
            f.left = static_cast<std::size_t>(le16(f.head + 1));
            f.fixed_len = 0;
        } else if (f.type == 'K') {
            std::size_t take = f.left < n - i ? f.left : n - i;
            if (out.keys) out.keys(out.ctx, bytes + i, take);
            i += take;
            f.left -= take;
        } else {
            // 'H', 'W' and unknown frames: the fixed part is kept, the rest skipped.
            if (f.fixed_len < sizeof f.fixed) f.fixed[f.fixed_len++] = bytes[i];
            ++i;
            --f.left;
        }
        if (f.head_len == 3 && f.left == 0) {
            if (f.type == 'W' && f.fixed_len >= 4 && out.size)
                out.size(out.ctx, le16(f.fixed), le16(f.fixed + 2));
            if (f.type == 'H' && f.fixed_len >= 5 && out.hello)
                out.hello(out.ctx, (f.fixed[0] & 1) != 0, le16(f.fixed + 1), le16(f.fixed + 3));
            f.head_len = 0;
        }
    }
}

std::string attach_frame(char type, std::string_view payload) {
    std::string frame(1, type);
    frame += static_cast<char>(payload.size() & 0xFF);
    frame += static_cast<char>((payload.size() >> 8) & 0xFF);
    frame += payload;
    return frame;
}

std::string attach_size_payload(int rows, int columns) {
    std::string p;
    for (int v : {rows, columns}) {
        p += static_cast<char>(v & 0xFF);
        p += static_cast<char>((v >> 8) & 0xFF);
    }
    return p;
}

}  // namespace platform
