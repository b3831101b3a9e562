// DOS names over the host's directories: drive mappings, the root of the
// current drive, case-insensitive lookup, ".." held at the root of its
// drive, and the current directory as DOS would name it.
#include "platform/dos/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace platform {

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

// The name in `dir` that matches `comp` in any letter case, "" when none
// does. Of several matches the first in byte order wins, so the choice is
// stable. A match found by reading the directory is remembered and given
// again while it still names an entry (one lstat instead of reading the
// directory again): the directories on the way to the system's files are
// walked for every file the door opens. A remembered match that has gone is
// looked for afresh. Only matches in directories named from the root are
// remembered: "." moves with the current directory.
struct remembered_match {
    std::string dir, comp_upper, match;
};
std::vector<remembered_match> remembered;
std::size_t next_to_replace = 0;
constexpr std::size_t most_remembered = 32;

std::string upper_name(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = upper_ascii(c);
    return u;
}

std::string match_any_case(const std::string& dir, const std::string& comp) {
    const bool remember = !dir.empty() && dir[0] == '/';
    const std::string key = remember ? upper_name(comp) : std::string();
    for (const remembered_match& r : remembered) {
        if (!remember) break;
        if (r.comp_upper != key || r.dir != dir) continue;
        struct stat st;
        if (lstat(join_path(dir, r.match).c_str(), &st) == 0) return r.match;
        break;
    }
    std::string match;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (same_name_any_case(e->d_name, comp) && (match.empty() || match > e->d_name)) match = e->d_name;
        }
        closedir(d);
    }
    if (match.empty() || !remember) return match;
    for (remembered_match& r : remembered) {
        if (r.comp_upper == key && r.dir == dir) {
            r.match = match;
            return match;
        }
    }
    if (remembered.size() < most_remembered) {
        remembered.push_back({dir, key, match});
    } else {
        remembered[next_to_replace] = {dir, key, match};
        next_to_replace = (next_to_replace + 1) % most_remembered;
    }
    return match;
}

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
    if (dos_name.size() >= PATH_MAX) {
        err = DOS_NAME_TOO_LONG;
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
        // Not there under its exact name: look for it in any letter case.
        const std::string match = match_any_case(walk.path, comp);
        if (!match.empty()) {
            walk.add(match);
        } else if (last) {
            walk.add(comp);  // a new file keeps the name as given
        } else {
            err = DOS_PATH_NOT_FOUND;
            return false;
        }
    }
    if (walk.path.size() >= PATH_MAX) {
        err = DOS_NAME_TOO_LONG;
        return false;
    }
    host_path = walk.path;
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

}  // namespace platform
