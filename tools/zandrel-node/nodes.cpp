// zandrel-node: the node a call takes and the node's status record.
//
// A node is taken by an exclusive flock on zandrel-node.lock in its
// directory. The lock belongs to the open file, which this process and the
// door it starts both hold: the node stays taken while either lives and is
// free as soon as both have ended, whether they ended normally, crashed or
// were killed. Nothing has to be cleaned up after a crash, and a lock file
// that is there is no sign of a call.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_names.h"
#include "tools/zandrel-node/node.h"

namespace node_wrapper {

namespace {

constexpr std::size_t node_record_size = 53;

bool number(const std::string& text, int& value) {
    if (text.empty() || text.size() > 2) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1;
}

std::string trimmed(const std::string& s) {
    std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return s.substr(start, s.find_last_not_of(" \t") + 1 - start);
}

// The whole of a buffer to a descriptor; false on any failure.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool parse_range(const std::string& text, int& first, int& last) {
    std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!number(text, first)) return false;
        last = first;
        return true;
    }
    return number(text.substr(0, dash), first) && number(text.substr(dash + 1), last) && first <= last;
}

void call_log::open(const std::string& system) {
    fd = ::open((system + "/zandrel-node.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void call_log::note(const std::string& text) const {
    if (fd < 0) return;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::string l = std::string(stamp) + " node " + node + ": " + text + "\n";
    write_all(fd, l.data(), l.size());
}

std::string node_directory(const options& o, int node) {
    return node == 0 ? o.system : o.system + "/NODE" + std::to_string(node);
}

int take_free_node(const options& o, int& lock_fd, std::string& problem) {
    bool any = false;
    for (int node = o.first; node <= o.last; ++node) {
        std::string path = node_directory(o, node) + "/zandrel-node.lock";
        // Not close-on-exec: the door holds the node with this process.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (problem.empty()) problem = path + ": " + std::strerror(errno);
            continue;
        }
        any = true;
        int r;
        while ((r = flock(fd, LOCK_EX | LOCK_NB)) < 0 && errno == EINTR) {
        }
        if (r == 0) {
            lock_fd = fd;
            return node;
        }
        close(fd);
    }
    return any ? -1 : -2;
}

std::string pcboard_dat_line(const std::string& node_dir, int n) {
    std::ifstream f(node_dir + "/PCBOARD.DAT", std::ios::binary);
    std::string l;
    for (int i = 0; i < n; ++i)
        if (!std::getline(f, l)) return "";
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
}

std::string free_node_status(const std::string& node_dir) {
    std::string networked = trimmed(pcboard_dat_line(node_dir, 90));
    int node = 0;
    if (networked.empty() || (networked[0] != '-' && networked[0] != 'Y') ||
        !number(trimmed(pcboard_dat_line(node_dir, 91)), node))
        return "";
    std::string name = trimmed(pcboard_dat_line(node_dir, 41));
    if (name.empty()) return "";
    std::string path;
    std::uint16_t err = 0;
    if (!platform::resolve_name(name, path, err, true)) return "node status file " + name + ": cannot be found";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return "node status file " + path + ": " + std::strerror(errno);
    // The record as the door writes it for "no caller": blank but for the
    // node number. Blank records pad a file too short to hold it, as the
    // door pads it.
    char record[node_record_size];
    std::memset(record, ' ', sizeof record);
    struct stat st {};
    std::string failure;
    if (fstat(fd, &st) == 0) {
        auto have = static_cast<std::size_t>(st.st_size) / node_record_size;
        for (std::size_t k = have; k < static_cast<std::size_t>(node - 1); ++k)
            if (pwrite(fd, record, sizeof record, static_cast<off_t>(k * node_record_size)) != sizeof record)
                failure = std::strerror(errno);
    }
    std::string digits = std::to_string(node);
    std::memcpy(record + 2, digits.data(), digits.size());
    if (failure.empty() &&
        pwrite(fd, record, sizeof record, static_cast<off_t>(std::size_t(node - 1) * node_record_size)) != sizeof record)
        failure = errno ? std::strerror(errno) : "short write";
    close(fd);
    return failure.empty() ? "" : "node status file " + path + ": " + failure;
}

bool tell_caller(const std::string& line, const std::string& text) {
    std::string device = line.substr(0, line.find(','));
    int fd = -1;
    bool opened = false;
    if (device == "stdio") {
        fd = 1;
    } else if (device.rfind("fd:", 0) == 0) {
        int n = 0;
        for (char c : device.substr(3)) n = (c >= '0' && c <= '9') ? n * 10 + (c - '0') : -1000000;
        fd = n;
    } else {
        fd = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        opened = true;
    }
    if (fd < 0) return false;
    std::string l = text + "\r\n";
    bool ok = write_all(fd, l.data(), l.size());
    if (opened) close(fd);
    return ok;
}

}  // namespace node_wrapper
