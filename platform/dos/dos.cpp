// DOS services over POSIX: file handles, the conventional-memory budget,
// the environment and programs. Names are resolved in dos_names.cpp.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ctime>
#include <map>
#include <new>

#include "platform/dos/dos_fault.h"
#include "platform/sstr.h"
#include "platform/console/terminal.h"

namespace platform {

std::uint16_t dos_error_of(int e) {
    switch (e) {
        case ENOENT: return DOS_FILE_NOT_FOUND;
        case ENAMETOOLONG: return DOS_NAME_TOO_LONG;
        case ENOTDIR:
        case ELOOP: return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_TOO_MANY_FILES;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ETXTBSY:
        case EBUSY: return DOS_ACCESS_DENIED;
        case EBADF: return DOS_INVALID_HANDLE;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return DOS_WRITE_FAULT;
        case ENOTCONN:
        case ECONNRESET:
        case ECONNABORTED:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH:
        case ENETDOWN: return DOS_NETWORK_ERROR;
        default: return DOS_GENERAL_FAILURE;
    }
}

// ---------------------------------------------------------------------------
// The fault seam's say on a call (see dos_fault.h)

// A call that moves no data: open, sync, size change, rename, delete.
static bool fault_allows(fault_op op, int fd, const std::string* path, std::uint16_t& err) {
    std::uint32_t none = 0;
    int e = 0;
    if (fault_point(op, fd, path, 0, none, e)) return true;
    err = dos_error_of(e);
    return false;
}

// A write of count bytes at offset; count may come back cut.
static bool fault_allows_write(int fd, std::uint64_t offset, std::uint32_t& count, std::uint16_t& err) {
    if (count == 0) return true;
    int e = 0;
    if (fault_point(FAULT_WRITE, fd, nullptr, offset, count, e)) return true;
    err = dos_error_of(e);
    return false;
}

// The result of a write that moved done of wanted bytes: a cut write that
// moved nothing is a full disk, one that moved some a short count.
static std::int32_t short_write_result(std::uint32_t done, std::uint32_t wanted, std::uint16_t& err) {
    if (done == 0 && wanted > 0) {
        err = DOS_WRITE_FAULT;
        return -1;
    }
    err = DOS_OK;
    return static_cast<std::int32_t>(done);
}

// ---------------------------------------------------------------------------
// Calls made again when a signal interrupted them

// Moves count bytes by repeating `step(done)`, one read or write of the
// bytes from `done` on with read(2)'s result, until all have moved or the
// file ends; a call a signal interrupted is made again. DOS reports a full
// disk as a short count, so an error after some bytes ends the transfer
// short, and only one that moved nothing fails: -1 with its code in err.
// On success err is left alone.
template <typename Step>
static std::int32_t transfer_all(std::uint32_t count, std::uint16_t& err, Step step) {
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            err = dos_error_of(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return static_cast<std::int32_t>(done);
}

// A call that moves no data and returns 0 on success (ftruncate, fdatasync),
// made again when a signal interrupted it; false with its code in err when
// it failed.
template <typename Call>
static bool call_retried(std::uint16_t& err, Call call) {
    int r;
    do r = call();
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        err = dos_error_of(errno);
        return false;
    }
    err = DOS_OK;
    return true;
}

// ---------------------------------------------------------------------------
// File handles

// The code for what a name is when it is no regular file; DOS_OK for a file.
static std::uint16_t kind_error(mode_t mode) {
    if (S_ISREG(mode)) return DOS_OK;
    if (S_ISDIR(mode)) return DOS_IS_DIRECTORY;
    if (S_ISFIFO(mode)) return DOS_IS_PIPE;
    if (S_ISSOCK(mode)) return DOS_IS_SOCKET;
    return DOS_IS_DEVICE;
}

// Opens a host path that is to be a regular file. What the name is is looked
// at first, so that nothing else is ever opened (a FIFO would block the open
// until a writer came, a device would answer reads of its own); the open
// itself does not block and is checked again, for a name that changed in
// between.
static int open_regular(const std::string& path, int flags, std::uint16_t& err) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && (err = kind_error(st.st_mode)) != DOS_OK) return -1;
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        err = dos_error_of(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || (err = kind_error(st.st_mode)) != DOS_OK) {
        if (err == DOS_OK) err = dos_error_of(errno);
        ::close(fd);
        return -1;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    err = DOS_OK;
    return fd;
}

int file_open(const std::string& name, int access, std::uint16_t& err) {
    std::string path;
    if (!resolve_name(name, path, err)) return -1;
    if (!fault_allows(FAULT_OPEN, -1, &path, err)) return -1;
    int flags;
    switch (access & 7) {
        case 0: flags = O_RDONLY; break;
        case 1: flags = O_WRONLY; break;
        default: flags = O_RDWR; break;
    }
    return open_regular(path, flags, err);
}

file_identity file_held_by_name(int handle, const std::string& name, std::uint16_t& err) {
    std::string path;
    if (!resolve_name(name, path, err)) return NAME_GONE;
    struct stat by_name, held;
    if (::stat(path.c_str(), &by_name) != 0) {
        err = dos_error_of(errno);
        return NAME_GONE;
    }
    if ((err = kind_error(by_name.st_mode)) != DOS_OK) return NAME_GONE;
    if (::fstat(handle, &held) != 0) {
        err = dos_error_of(errno);
        return OTHER_FILE;
    }
    bool same = held.st_dev == by_name.st_dev && held.st_ino == by_name.st_ino && held.st_nlink == by_name.st_nlink &&
                held.st_nlink > 0;
    return same ? SAME_FILE : OTHER_FILE;
}

int file_create(const std::string& name, std::uint16_t& err) {
    std::string path;
    if (!resolve_name(name, path, err, true)) return -1;
    if (!fault_allows(FAULT_OPEN, -1, &path, err)) return -1;
    int fd = open_regular(path, O_RDWR | O_CREAT | O_TRUNC, err);
    // A create that finds no directory is a missing path, not a missing file.
    if (fd < 0 && err == DOS_FILE_NOT_FOUND) err = DOS_PATH_NOT_FOUND;
    return fd;
}

std::int32_t file_read(int handle, void* buf, std::uint32_t count, std::uint16_t& err) {
    if (count > INT32_MAX) count = INT32_MAX;
    ssize_t n;
    do n = ::read(handle, buf, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        err = dos_error_of(errno);
        return -1;
    }
    err = DOS_OK;
    return static_cast<std::int32_t>(n);
}

std::int32_t file_write(int handle, const void* buf, std::uint32_t count, std::uint16_t& err) {
    if (count > INT32_MAX) count = INT32_MAX;
    std::uint32_t wanted = count;
    off_t at = count ? ::lseek(handle, 0, SEEK_CUR) : 0;
    if (!fault_allows_write(handle, at < 0 ? 0 : std::uint64_t(at), count, err)) return -1;
    const auto* p = static_cast<const char*>(buf);
    std::int32_t done = transfer_all(count, err, [&](std::uint32_t d) { return ::write(handle, p + d, count - d); });
    if (done < 0) return -1;
    return short_write_result(static_cast<std::uint32_t>(done), wanted, err);
}

bool file_truncate(int handle, std::uint16_t& err) {
    if (!fault_allows(FAULT_WRITE, handle, nullptr, err)) return false;
    off_t pos = ::lseek(handle, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(handle, pos) != 0) {
        err = dos_error_of(errno);
        return false;
    }
    err = DOS_OK;
    return true;
}

bool file_seek(int handle, std::int32_t offset, int method, std::uint32_t& new_pos, std::uint16_t& err) {
    off_t r;
    switch (method) {
        case 0: r = ::lseek(handle, static_cast<off_t>(static_cast<std::uint32_t>(offset)), SEEK_SET); break;
        case 1: r = ::lseek(handle, offset, SEEK_CUR); break;
        case 2: r = ::lseek(handle, offset, SEEK_END); break;
        default: errno = EINVAL; r = -1; break;
    }
    if (r < 0) {
        err = dos_error_of(errno);
        return false;
    }
    new_pos = static_cast<std::uint32_t>(r);
    err = DOS_OK;
    return true;
}

void file_close(int handle) {
    if (handle >= 0) ::close(handle);
}

bool file_delete(const std::string& name, std::uint16_t& err) {
    std::string path;
    if (!resolve_name(name, path, err)) return false;
    if (!fault_allows(FAULT_WRITE, -1, &path, err)) return false;
    if (::unlink(path.c_str()) != 0) {
        err = dos_error_of(errno);
        return false;
    }
    return true;
}

bool file_rename(const std::string& from, const std::string& to, std::uint16_t& err) {
    std::string src, dst;
    if (!resolve_name(from, src, err)) return false;
    if (!resolve_name(to, dst, err, true)) return false;
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) {
        err = dos_error_of(errno);
        return false;
    }
    // DOS never renames over an existing file.
    if (::lstat(dst.c_str(), &st) == 0) {
        err = DOS_ACCESS_DENIED;
        return false;
    }
    if (!fault_allows(FAULT_WRITE, -1, &src, err)) return false;
    if (::rename(src.c_str(), dst.c_str()) != 0) {
        err = dos_error_of(errno);
        return false;
    }
    err = DOS_OK;
    return true;
}

bool find_first(const std::string& name, find_result& out) {
    std::string path;
    std::uint16_t err;
    if (!resolve_name(name, path, err)) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    out.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(st.st_size);
    out.directory = S_ISDIR(st.st_mode);
    struct tm tm {};
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    return true;
}

// ---------------------------------------------------------------------------
// Positioned transfers, sizes and syncs

std::int32_t file_write_at(int handle, std::uint64_t offset, const void* buf, std::uint32_t count,
                           std::uint16_t& err) {
    if (count > INT32_MAX) count = INT32_MAX;
    std::uint32_t wanted = count;
    if (!fault_allows_write(handle, offset, count, err)) return -1;
    const auto* p = static_cast<const char*>(buf);
    std::int32_t done = transfer_all(count, err, [&](std::uint32_t d) {
        return ::pwrite(handle, p + d, count - d, static_cast<off_t>(offset + d));
    });
    if (done < 0) return -1;
    return short_write_result(static_cast<std::uint32_t>(done), wanted, err);
}

std::int32_t file_read_at(int handle, std::uint64_t offset, void* buf, std::uint32_t count, std::uint16_t& err) {
    if (count > INT32_MAX) count = INT32_MAX;
    auto* p = static_cast<char*>(buf);
    std::int32_t done = transfer_all(count, err, [&](std::uint32_t d) {
        return ::pread(handle, p + d, count - d, static_cast<off_t>(offset + d));
    });
    if (done < 0) return -1;
    err = DOS_OK;
    return done;
}

bool file_size(int handle, std::uint64_t& size, std::uint16_t& err) {
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        err = dos_error_of(errno);
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    err = DOS_OK;
    return true;
}

bool file_set_size(int handle, std::uint64_t size, std::uint16_t& err) {
    if (!fault_allows(FAULT_WRITE, handle, nullptr, err)) return false;
    return call_retried(err, [&] { return ::ftruncate(handle, static_cast<off_t>(size)); });
}

bool file_sync(int handle, std::uint16_t& err) {
    if (!fault_allows(FAULT_SYNC, handle, nullptr, err)) return false;
    return call_retried(err, [&] { return ::fdatasync(handle); });
}

// ---------------------------------------------------------------------------
// Files written whole: a replacement beside the file, renamed over it

static std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The permission bits a newly created file gets here.
static mode_t created_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a replacement takes the place of: the name resolved, and through
// a symbolic link the file it names, so that the link stays a link.
static bool replacement_target(const std::string& name, std::string& target, std::uint16_t& err) {
    if (!resolve_name(name, target, err, true)) return false;
    struct stat st;
    char real[PATH_MAX];
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(target.c_str(), real)) target = real;
    return true;
}

int file_create_replacement(const std::string& name, std::string& temp_path, std::uint16_t& err) {
    std::string target;
    if (!replacement_target(name, target, err)) return -1;
    if (!fault_allows(FAULT_OPEN, -1, &target, err)) return -1;
    std::string pattern = target + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        err = errno == ENOENT ? std::uint16_t(DOS_PATH_NOT_FOUND) : dos_error_of(errno);
        return -1;
    }
    temp_path = pattern;
    err = DOS_OK;
    return fd;
}

void file_abandon_replacement(int handle, const std::string& temp_path) {
    if (handle >= 0) ::close(handle);
    if (!temp_path.empty()) ::unlink(temp_path.c_str());
}

bool file_commit_replacement(int handle, const std::string& temp_path, const std::string& name, std::uint16_t& err) {
    std::string target;
    if (!replacement_target(name, target, err)) {
        file_abandon_replacement(handle, temp_path);
        return false;
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(handle, old.st_mode & 07777);
        // Only a privileged door can give the file its old owner; any other
        // keeps its own, as a rewrite in place would have left it.
        int owned = ::fchown(handle, old.st_uid, old.st_gid);
        (void)owned;
    } else {
        ::fchmod(handle, created_file_mode());
    }
    if (!file_sync(handle, err)) {
        file_abandon_replacement(handle, temp_path);
        return false;
    }
    ::close(handle);
    if (!fault_allows(FAULT_WRITE, -1, &temp_path, err)) {
        ::unlink(temp_path.c_str());
        return false;
    }
    if (::rename(temp_path.c_str(), target.c_str()) != 0) {
        err = dos_error_of(errno);
        ::unlink(temp_path.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    int dir = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        std::uint16_t ignored;
        if (fault_allows(FAULT_SYNC, dir, nullptr, ignored)) ::fsync(dir);
        ::close(dir);
    }
    err = DOS_OK;
    return true;
}

// ---------------------------------------------------------------------------
// Conventional memory

namespace {
struct memory_budget {
    bool loaded = false;
    std::uint32_t total = 0;  // bytes, whole paragraphs
    std::uint32_t used = 0;
    std::map<void*, std::uint32_t> blocks;
};
memory_budget budget;

void load_budget() {
    if (budget.loaded) return;
    budget.loaded = true;
    std::uint64_t total = 655360;
    if (const char* v = std::getenv("DOOR_DOS_MEMORY"); v && *v) {
        char* end = nullptr;
        errno = 0;
        unsigned long long n = std::strtoull(v, &end, 10);
        if (errno == 0 && end != v && *end == 0 && v[0] != '-') total = n;
    }
    if (total > 0xFFFFFFF0ull) total = 0xFFFFFFF0ull;
    budget.total = static_cast<std::uint32_t>(total) & ~0xFu;
}
}  // namespace

void* dos_alloc(std::uint32_t bytes) {
    load_budget();
    std::uint64_t size = (static_cast<std::uint64_t>(bytes) + 15) / 16 * 16;
    if (size > budget.total - budget.used) return nullptr;
    // A block of no paragraphs still gets an address of its own.
    void* p = std::calloc(size ? size : 16, 1);
    if (!p) return nullptr;
    budget.blocks[p] = static_cast<std::uint32_t>(size);
    budget.used += static_cast<std::uint32_t>(size);
    return p;
}

void dos_free(void* block) {
    auto it = budget.blocks.find(block);
    if (it == budget.blocks.end()) return;  // not one of ours: DOS refuses it too
    budget.used -= it->second;
    budget.blocks.erase(it);
    std::free(block);
}

std::uint32_t dos_largest_free() {
    load_budget();
    return budget.total - budget.used;
}

void dos_memory_reset() {
    for (auto& [p, size] : budget.blocks) std::free(p);
    budget = memory_budget{};
    load_budget();
}

// ---------------------------------------------------------------------------
// Environment and programs

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

bool run_program(const std::string& program) {
    if (program.empty()) return false;
    std::string path = program;
    bool search = true;
    if (program.find_first_of("/\\:") != std::string::npos) {
        std::uint16_t err;
        if (!resolve_name(program, path, err)) return false;
        search = false;
    }

    // The child reports a failed exec through this pipe; a successful exec
    // closes it unseen.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;

    // The program runs on the sysop terminal, not on the door's own stdio
    // (which may be the caller's line or nothing at all); an attached
    // client's program gets a pseudo-terminal the door relays, never the
    // client's socket.
    int console_in = terminal_input_fd(), console_out = terminal_output_fd();
    int pty_master = -1, pty_slave = -1;
    if (terminal_is_client()) {
        console_in = console_out = -1;
        if (terminal_open_program_pty(pty_master, pty_slave)) console_in = console_out = pty_slave;
    }
    terminal_suspend();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        if (pty_master >= 0) ::close(pty_master);
        if (pty_slave >= 0) ::close(pty_slave);
        terminal_resume();
        return false;
    }
    if (pid == 0) {
        if (pty_slave >= 0) {
            // The pseudo-terminal becomes the program's controlling terminal.
            ::setsid();
            ::ioctl(pty_slave, TIOCSCTTY, 0);
        }
        if (console_in >= 0 && console_out >= 0) {
            ::dup2(console_in, 0);
            ::dup2(console_out, 1);
            ::dup2(console_out, 2);
        }
        // The program gets normal signal handling, not the door's.
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGXFSZ, SIGHUP, SIGPIPE, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            sigaction(s, &sa, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const char* argv[] = {path.c_str(), nullptr};
        if (search)
            ::execvp(path.c_str(), const_cast<char* const*>(argv));
        else
            ::execv(path.c_str(), const_cast<char* const*>(argv));
        int e = errno;
        ssize_t w = ::write(report[1], &e, sizeof e);
        (void)w;
        ::_exit(127);
    }
    ::close(report[1]);
    if (pty_slave >= 0) ::close(pty_slave);
    int child_errno = 0;
    ssize_t n;
    do n = ::read(report[0], &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (pty_master >= 0) {
        if (n <= 0) terminal_relay_program_pty(pty_master);
        ::close(pty_master);
    }
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    terminal_resume();
    return n <= 0;
}

}  // namespace platform
