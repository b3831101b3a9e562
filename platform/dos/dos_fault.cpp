// The fault seam of the file services: counting opens, writes and syncs and
// failing, cutting short or ending the process at the chosen one.
#include "platform/dos/dos_fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Decides, for each call a file service announces, whether it goes ahead, is cut short or fails,
// following one plan held in a single process-wide state. The plan comes either from code that
// arms it or from the environment, which is read at the first fault_point and only if nothing was
// armed or disarmed before. A matching call is counted, and the one whose number equals the plan's
// fires it once. A full disk outlasts that firing and keeps limiting later writes until the next
// arm or disarm.
struct seam_state {
    bool loaded = false;  // DOOR_FAULT looked at
    bool armed = false;
    bool fired = false;
    bool disk_full = false;  // a "full" plan has fired: the disk stays full
    fault_plan plan;
    unsigned calls[fault_op_count] = {};
    std::string report_file;
};
seam_state seam;

// Indexed by fault_op, so the order must follow the enum.
const char* const op_names[] = {"open", "write", "sync"};

struct errno_name {
    const char* name;
    int value;
};
const errno_name errno_names[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
    {"EROFS", EROFS},   {"EPERM", EPERM}, {"EMFILE", EMFILE}, {"ENOENT", ENOENT}, {"EBADF", EBADF},
};

// The next ':'-separated field of spec from `at`.
std::string next_field(const std::string& spec, std::size_t& at) {
    std::size_t end = spec.find(':', at);
    std::string field = spec.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // After the last field `at` rests on spec.size(), where substr still gives an empty string, so
    // missing fields read as empty.
    at = end == std::string::npos ? spec.size() : end + 1;
    return field;
}

}  // namespace

bool fault_plan_from_text(const std::string& spec, fault_plan& plan) {
    std::size_t at = 0;
    std::string op = next_field(spec, at), n = next_field(spec, at), action = next_field(spec, at);
    // The caller's plan is reset here and filled step by step, so it is overwritten even when the
    // text is refused.
    plan = fault_plan{};
    if (op == "open") plan.op = FAULT_OPEN;
    else if (op == "write") plan.op = FAULT_WRITE;
    else if (op == "sync") plan.op = FAULT_SYNC;
    else return false;
    char* end = nullptr;
    unsigned long count = std::strtoul(n.c_str(), &end, 10);
    // An empty N also leaves *end at 0, hence its own test; "3x" stops at the x and is refused.
    if (n.empty() || *end || count > UINT_MAX) return false;
    plan.at = static_cast<unsigned>(count);
    if (action == "short") plan.action = FAULT_SHORT;
    else if (action == "full") plan.action = FAULT_DISK_FULL;
    else if (action == "kill") plan.action = FAULT_KILL;
    else if (action == "stop") plan.action = FAULT_STOP;
    else {
        plan.action = FAULT_ERROR;
        for (const auto& e : errno_names)
            if (action == e.name) plan.error = e.value;
        // Still 0 from the reset means no errno name matched, so the action must be a positive
        // number.
        if (plan.error == 0) {
            long v = std::strtol(action.c_str(), &end, 10);
            if (action.empty() || *end || v <= 0) return false;
            plan.error = static_cast<int>(v);
        }
    }
    // The rest is taken whole, colons included: "write:3:EIO:a:b" leaves `at` at 12 and gives the
    // path part "a:b".
    if (at < spec.size()) plan.path_part = spec.substr(at);
    return true;
}

namespace {

void load_environment() {
    if (seam.loaded) return;
    seam.loaded = true;
    const char* spec = std::getenv("DOOR_FAULT");
    if (const char* report = std::getenv("DOOR_FAULT_REPORT")) seam.report_file = report;
    fault_plan plan;
    if (spec && *spec && fault_plan_from_text(spec, plan)) {
        seam.plan = plan;
        seam.armed = true;
    }
}

// Empty when the link cannot be read, as for fd -1. readlink writes no terminator, so the length
// comes from n.
std::string path_of_fd(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// One line for the test that asked: which call the plan hit.
void report_firing(fault_op op, unsigned n, const std::string& path) {
    if (seam.report_file.empty()) return;
    // Opened and written by direct system calls, not through fault_point, so the report never
    // counts as a call itself.
    int fd = ::open(seam.report_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line = std::string(op_names[op]) + " " + std::to_string(n) + " " + path + "\n";
    ssize_t w = ::write(fd, line.data(), line.size());
    (void)w;
    ::close(fd);
}

// The bytes of a write at offset that still fit on a full disk: none past
// the file's current end.
std::uint32_t room_on_full_disk(int fd, std::uint64_t offset, std::uint32_t count) {
    struct stat st;
    // Without a file to measure, the write goes out uncut.
    if (fd < 0 || ::fstat(fd, &st) != 0) return count;
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (offset >= size) return 0;
    // With 100 bytes in the file, 20 at offset 90 are cut to 10; at offset 100 none fit.
    return size - offset < count ? static_cast<std::uint32_t>(size - offset) : count;
}

}  // namespace

fault_plan fault_at(fault_op op, unsigned at, fault_action action, int error, const std::string& path_part) {
    fault_plan p;
    p.op = op;
    p.at = at;
    p.action = action;
    p.error = error;
    p.path_part = path_part;
    return p;
}

// The plan is copied, but ctx stays a bare pointer: what it points to must live until the call has
// run or the plan is disarmed.
void fault_arm(const fault_plan& plan) {
    seam.loaded = true;  // an armed plan replaces whatever the environment asked
    seam.plan = plan;
    seam.armed = true;
    seam.fired = false;
    seam.disk_full = false;
    for (unsigned& c : seam.calls) c = 0;
}

void fault_disarm() {
    seam.loaded = true;
    seam.armed = false;
    seam.fired = false;
    seam.disk_full = false;
    for (unsigned& c : seam.calls) c = 0;
}

// Only the armed op is counted, and counting ends with the call that fires.
unsigned fault_calls(fault_op op) { return seam.calls[op]; }

bool fault_fired() { return seam.fired; }

bool fault_point(fault_op op, int fd, const std::string* path, std::uint64_t offset, std::uint32_t& count,
                 int& error) {
    load_environment();
    if (!seam.armed) return true;
    // A write that moves data (count > 0) on a disk that has filled up.
    if (seam.disk_full && op == FAULT_WRITE && count > 0) {
        count = room_on_full_disk(fd, offset, count);
        if (count == 0) {
            error = ENOSPC;
            return false;
        }
    }
    const fault_plan& p = seam.plan;
    if (op != p.op || seam.fired) return true;
    std::string where;
    // Looked up only for a path filter or a firing, which spares other calls the readlink.
    auto find_where = [&] { where = path ? *path : path_of_fd(fd); };
    if (!p.path_part.empty()) {
        find_where();
        if (where.find(p.path_part) == std::string::npos) return true;
    }
    unsigned n = ++seam.calls[op];
    if (p.at == 0 || n != p.at) return true;
    // Set before the action, so file calls made from inside p.call cannot fire the plan again.
    seam.fired = true;
    if (where.empty()) find_where();
    // Must precede the switch, since SIGKILL leaves no chance to report afterwards.
    report_firing(op, n, where);
    switch (p.action) {
        case FAULT_ERROR:
            error = p.error ? p.error : EIO;
            return false;
        case FAULT_SHORT:
            // Nothing to halve in an open, a sync or a write of under two bytes, so these fail
            // outright; a write of 5 goes out as 2.
            if (op != FAULT_WRITE || count < 2) {
                error = ENOSPC;
                return false;
            }
            count /= 2;
            return true;
        case FAULT_DISK_FULL:
            seam.disk_full = true;
            // The firing write is itself limited; calls that move no data, and opens or syncs,
            // still go ahead.
            if (op == FAULT_WRITE && count > 0) {
                count = room_on_full_disk(fd, offset, count);
                if (count == 0) {
                    error = ENOSPC;
                    return false;
                }
            }
            return true;
        case FAULT_KILL:
            ::raise(SIGKILL);
            return true;
        case FAULT_STOP:
            ::raise(SIGSTOP);
            return true;
        case FAULT_CALL:
            if (p.call) p.call(p.ctx);
            return true;
    }
    return true;
}

}  // namespace platform
