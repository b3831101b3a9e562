// Fresh reads: a new O_DIRECT descriptor of the file a handle holds, and
// the mount under it judged by what its client caches.
#include "platform/dos/dos_fresh.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"

namespace platform {

namespace {

constexpr std::uint64_t chunk_size = 65536;
// O_DIRECT wants the buffer, the offset and the length aligned.
alignas(4096) unsigned char chunk[chunk_size];

std::string handle_path(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

int open_view(int handle, std::uint16_t& err) {
    std::string path = handle_path(handle);
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EINVAL) {
        do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) err = dos_error_of(errno);
    return fd;
}

ssize_t read_chunk(int fd, std::uint64_t at) {
    ssize_t n;
    do n = ::pread(fd, chunk, chunk_size, static_cast<off_t>(at));
    while (n < 0 && errno == EINTR);
    return n;
}

std::string unescaped(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (s[0] == '\\' && s[1] >= '0' && s[1] <= '3' && s[2] && s[3]) {
            out += static_cast<char>((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
            s += 3;
        } else {
            out += *s;
        }
    }
    return out;
}

// The mount point and file system type that hold `path`: the longest
// mount point of this process's mount table above it.
void mount_of(const std::string& path, std::string& point, std::string& type) {
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        char mp[2048], fstype[256];
        // id parent dev root mountpoint options... - fstype source superoptions
        if (std::sscanf(line, "%*s %*s %*s %*s %2047s", mp) != 1) continue;
        const char* dash = std::strstr(line, " - ");
        if (!dash || std::sscanf(dash + 3, "%255s", fstype) != 1) continue;
        std::string m = unescaped(mp);
        bool above = path == m || (path.compare(0, m.size(), m) == 0 && (m == "/" || path[m.size()] == '/'));
        if (above && m.size() >= point.size()) {
            point = m;
            type = fstype;
        }
    }
    std::fclose(f);
}

// A GlusterFS client's active graph, as its .meta directory shows it: the
// translator types in it.
bool graph_caches(const std::string& point, std::string& cache) {
    std::string graph = point + "/.meta/graphs/active";
    DIR* d = ::opendir(graph.c_str());
    if (!d) {
        cache = "a GlusterFS client whose .meta graph cannot be read";
        return true;
    }
    bool caches = false;
    while (dirent* e = ::readdir(d)) {
        std::string type_file = graph + "/" + e->d_name + "/type";
        FILE* f = std::fopen(type_file.c_str(), "re");
        if (!f) continue;
        char type[128] = {};
        if (std::fgets(type, sizeof type, f) && std::strncmp(type, "performance/quick-read", 22) == 0) {
            cache = "performance.quick-read";
            caches = true;
        }
        std::fclose(f);
    }
    ::closedir(d);
    return caches;
}

// The verdict on a client's graph is kept until the graph changes (a
// volume option set while it runs gives the client a new one): the name of
// the active graph is all that is read then, from the client itself.
bool gluster_caches(const std::string& point, std::string& cache) {
    static std::string known_point, known_graph, known_cache;
    static bool known_caches = false;
    char link[512];
    ssize_t n = ::readlink((point + "/.meta/graphs/active").c_str(), link, sizeof link - 1);
    std::string graph = n > 0 ? std::string(link, std::size_t(n)) : std::string();
    if (!graph.empty() && point == known_point && graph == known_graph) {
        cache = known_cache;
        return known_caches;
    }
    bool caches = graph_caches(point, cache);
    known_point = point;
    known_graph = graph;
    known_cache = cache;
    known_caches = caches;
    return caches;
}

}  // namespace

fresh_mount mount_reads_fresh(int handle) {
    fresh_mount out;
    char target[4096];
    ssize_t n = ::readlink(handle_path(handle).c_str(), target, sizeof target - 1);
    if (n <= 0) return out;
    target[n] = 0;
    // The mount under a device is looked up once; a GlusterFS client's
    // graph is judged at every call (gluster_caches keeps its verdict while
    // the graph stays).
    static dev_t known_dev = 0;
    static std::string point, type;
    struct stat st;
    if (::fstat(handle, &st) != 0 || st.st_dev != known_dev || point.empty()) {
        point.clear();
        type.clear();
        mount_of(target, point, type);
        known_dev = ::fstat(handle, &st) == 0 ? st.st_dev : 0;
    }
    for (const char* kind : {"fuse", "nfs", "cifs", "smb3", "9p", "ceph", "afs", "gfs2", "ocfs2", "lustre", "glusterfs"})
        if (type.compare(0, std::strlen(kind), kind) == 0) out.served = true;
    if (type == "fuse.glusterfs" && gluster_caches(point, out.cache)) {
        out.sure = false;
        out.mount = point;
    }
    return out;
}

// The size by reading: from the chunk where the cached size ends, back while
// nothing is there (the file shrank), on while chunks come whole (it grew).
bool fresh_size(int fd, std::uint64_t& size, std::uint16_t& err) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        err = dos_error_of(errno);
        return false;
    }
    std::uint64_t at = static_cast<std::uint64_t>(st.st_size) / chunk_size * chunk_size;
    for (bool went_back = false;;) {
        ssize_t n = read_chunk(fd, at);
        if (n < 0) {
            err = dos_error_of(errno);
            return false;
        }
        if (n == 0 && at > 0) {
            at -= chunk_size;
            went_back = true;
            continue;
        }
        // Past a whole chunk that came after an empty one is the end.
        if (std::uint64_t(n) == chunk_size && !went_back) {
            at += chunk_size;
            continue;
        }
        size = at + std::uint64_t(n);
        return true;
    }
}

int fresh_open(int handle, std::uint16_t& err) { return open_view(handle, err); }

void fresh_close(int fresh) { ::close(fresh); }

std::int32_t fresh_read_at(int fresh, std::uint64_t offset, void* buf, std::uint32_t count, std::uint16_t& err) {
    if (count > chunk_size / 2) count = chunk_size / 2;
    std::uint64_t start = offset / 4096 * 4096;
    ssize_t n = read_chunk(fresh, start);
    if (n < 0) {
        err = dos_error_of(errno);
        return -1;
    }
    err = DOS_OK;
    if (std::uint64_t(n) <= offset - start) return 0;
    std::uint64_t have = std::uint64_t(n) - (offset - start);
    std::int32_t got = static_cast<std::int32_t>(have < count ? have : count);
    std::memcpy(buf, chunk + (offset - start), std::size_t(got));
    return got;
}

std::int32_t file_read_fresh(int handle, std::uint64_t offset, void* buf, std::uint32_t count, std::uint64_t& size,
                             std::uint16_t& err) {
    int fd = fresh_open(handle, err);
    if (fd < 0) return -1;
    std::int32_t got = fresh_size(fd, size, err) ? (count ? fresh_read_at(fd, offset, buf, count, err) : 0) : -1;
    fresh_close(fd);
    return got;
}

}  // namespace platform
