// DOS services over POSIX: name resolution, file handles, the current
// directory, the conventional-memory budget, the environment and programs.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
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
#include <vector>
#include <new>

#include "platform/dos_fault.h"
#include "platform/sstr.h"
#include "platform/terminal.h"

namespace platform {

std::uint16_t dos_error_of(int e) {
    switch (e) {
        case ENOENT: return DOS_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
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
        default: return DOS_GENERAL_FAILURE;
    }
}

// ---------------------------------------------------------------------------
// Names

static bool is_separator(char c) { return c == '\\' || c == '/'; }

static char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

static bool same_name_any_case(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return a[i] == 0 && i == b.size();
}

static std::string join_path(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

static std::string host_cwd() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) return buf;
    return ".";
}

// The host directory of drive X, or "" when the drive has no mapping.
static std::string drive_root(char letter) {
    char var[] = "DOOR_DRIVE_X";
    var[11] = upper_ascii(letter);
    const char* v = std::getenv(var);
    if (!v || !*v) return {};
    std::string root = v;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// The canonical form of a drive root, for comparing with the current directory.
static std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    return path;
}

static bool path_under(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The mapped drive that holds the current directory: its letter (0 when none)
// and its canonical root.
static char current_drive(std::string& root_out) {
    std::string cwd = host_cwd();
    char best = 0;
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string r = drive_root(l);
        if (r.empty()) continue;
        std::string c = canonical(r);
        if (path_under(cwd, c) && (best == 0 || c.size() > root_out.size())) {
            best = l;
            root_out = c;
        }
    }
    return best;
}

// How many components `path` lies below `root` (0 when it is not under it).
static int depth_below(const std::string& path, const std::string& root) {
    if (!path_under(path, root)) return 0;
    int depth = 0;
    bool in_component = false;
    for (std::size_t i = root == "/" ? 0 : root.size(); i < path.size(); ++i) {
        if (path[i] == '/') {
            in_component = false;
        } else if (!in_component) {
            in_component = true;
            ++depth;
        }
    }
    return depth;
}

// The root of the current drive for names without a drive letter: the
// mapped drive that holds the current directory, else the start directory.
static std::string current_root() {
    std::string root;
    if (!current_drive(root)) root = start_directory();
    return root;
}

namespace {
// The host path being built from a DOS name, one component at a time. ".."
// takes back the last component added; above the first it climbs only as
// far as `climb` allows (the levels between the current directory and the
// root of its drive), so that a name never leaves its drive.
struct name_walk {
    std::string path;
    std::vector<std::size_t> marks;  // the length of path before each component
    int climb = 0;
    bool host = false;  // a host path: ".." as the host has it

    void add(const std::string& component) {
        marks.push_back(path.size());
        path = join_path(path, component);
    }
    void up() {
        if (host) {
            path = join_path(path, "..");
        } else if (!marks.empty()) {
            path.resize(marks.back());
            marks.pop_back();
        } else if (climb > 0) {
            path = join_path(path, "..");
            --climb;
        }
    }
};
}  // namespace

bool resolve_name(const std::string& dos_name, std::string& host_path, std::uint16_t& err,
                  bool for_create) {
    (void)for_create;  // the last component is kept as given whenever no file matches
    err = DOS_OK;
    if (dos_name.empty()) {
        err = DOS_FILE_NOT_FOUND;
        return false;
    }
    name_walk walk;
    std::string rest;
    const std::string& n = dos_name;
    if (n[0] == '/') {
        walk.path.assign(1, '/');
        walk.host = true;
        rest = n.substr(1);
    } else if (n.size() >= 2 && n[1] == ':' &&
               ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) {
        std::string root = drive_root(n[0]);
        if (root.empty()) {
            err = DOS_PATH_NOT_FOUND;
            return false;
        }
        rest = n.substr(2);
        std::string cur_root;
        char cur = current_drive(cur_root);
        if (!rest.empty() && is_separator(rest[0])) {
            walk.path = root;
            rest.erase(0, 1);
        } else if (cur == upper_ascii(n[0])) {
            walk.path.assign(1, '.');
            walk.climb = depth_below(host_cwd(), cur_root);
        } else {
            walk.path = root;
        }
    } else if (n[0] == '\\') {
        walk.path = current_root();
        rest = n.substr(1);
    } else {
        walk.path.assign(1, '.');
        walk.climb = depth_below(host_cwd(), canonical(current_root()));
        rest = n;
    }

    // Split into components; empty ones (doubled or trailing separators) vanish.
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_separator(rest[i])) ++i;
        if (i >= rest.size()) break;
        std::size_t j = i;
        while (j < rest.size() && !is_separator(rest[j])) ++j;
        std::string comp = rest.substr(i, j - i);
        std::size_t k = j;
        while (k < rest.size() && is_separator(rest[k])) ++k;
        bool last = k >= rest.size();
        i = j;

        if (comp == ".") continue;
        if (comp == "..") {
            walk.up();
            continue;
        }
        std::string exact = join_path(walk.path, comp);
        struct stat st;
        if (lstat(exact.c_str(), &st) == 0) {
            walk.add(comp);
            continue;
        }
        if (errno == EACCES) {
            err = DOS_ACCESS_DENIED;
            return false;
        }
        // Not there under its exact name: look for it in any letter case. Of
        // several matches the first in byte order wins, so the choice is stable.
        std::string match;
        if (DIR* d = opendir(walk.path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (same_name_any_case(e->d_name, comp) && (match.empty() || match > e->d_name))
                    match = e->d_name;
            }
            closedir(d);
        }
        if (!match.empty()) {
            walk.add(match);
        } else if (last) {
            walk.add(comp);  // a new file keeps the name as given
        } else {
            err = DOS_PATH_NOT_FOUND;
            return false;
        }
    }
    host_path = walk.path;
    return true;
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
    std::uint32_t done = 0;
    const auto* p = static_cast<const char*>(buf);
    while (done < count) {
        ssize_t n = ::write(handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // DOS reports a full disk as a short count; only a write that
            // moved nothing is a failed call.
            if (done > 0) break;
            err = dos_error_of(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return short_write_result(done, wanted, err);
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
    std::uint32_t done = 0;
    const auto* p = static_cast<const char*>(buf);
    while (done < count) {
        ssize_t n = ::pwrite(handle, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            err = dos_error_of(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return short_write_result(done, wanted, err);
}

std::int32_t file_read_at(int handle, std::uint64_t offset, void* buf, std::uint32_t count, std::uint16_t& err) {
    if (count > INT32_MAX) count = INT32_MAX;
    std::uint32_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < count) {
        ssize_t n = ::pread(handle, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            err = dos_error_of(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    err = DOS_OK;
    return static_cast<std::int32_t>(done);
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
    int r;
    do r = ::ftruncate(handle, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        err = dos_error_of(errno);
        return false;
    }
    err = DOS_OK;
    return true;
}

bool file_sync(int handle, std::uint16_t& err) {
    if (!fault_allows(FAULT_SYNC, handle, nullptr, err)) return false;
    int r;
    do r = ::fdatasync(handle);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        err = dos_error_of(errno);
        return false;
    }
    err = DOS_OK;
    return true;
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
// Directories

std::string current_directory() {
    std::string cwd = host_cwd();
    std::string root;
    char drive = current_drive(root);
    if (!drive) return cwd;
    std::string out;
    out += drive;
    out += ":\\";
    std::string rest = root == "/" ? cwd.substr(1) : cwd.substr(root.size());
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    for (char c : rest) out += c == '/' ? '\\' : c;
    return out;
}

bool change_directory(const std::string& dos_dir, std::uint16_t& err) {
    start_directory();  // taken before the first change
    std::string path;
    if (!resolve_name(dos_dir, path, err)) return false;
    if (::chdir(path.c_str()) != 0) {
        err = errno == ENOENT ? std::uint16_t(DOS_PATH_NOT_FOUND) : dos_error_of(errno);
        return false;
    }
    err = DOS_OK;
    return true;
}

const std::string& start_directory() {
    static const std::string dir = host_cwd();
    return dir;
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
    // (which may be the caller's line or nothing at all).
    int console_in = terminal_input_fd(), console_out = terminal_output_fd();
    terminal_suspend();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        terminal_resume();
        return false;
    }
    if (pid == 0) {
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
    int child_errno = 0;
    ssize_t n;
    do n = ::read(report[0], &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    terminal_resume();
    return n <= 0;
}

}  // namespace platform
