// Reading a file as its file system holds it now, past the caches of this
// machine: the view a node on a shared file system must decide on.
//
// A record lock taken on a network file system does not make the machine's
// caches current: the kernel's page and attribute caches, and a FUSE
// client's own translators, may still serve the bytes and the size of the
// file as they were before another machine wrote it. The reads here go
// through a new descriptor of the file a handle holds, opened with O_DIRECT
// (a plain one where the file system refuses O_DIRECT, as tmpfs does: a
// local file system has one cache for all), and the size is found by reading
// to the end, not from a cached attribute. Opening and reading here are no
// points of the fault seam.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Whether fresh reads of the file under a handle reach its server. On a
// GlusterFS mount they do unless the client's graph has a translator that
// serves reads from a cache of its own even to an O_DIRECT descriptor
// (quick-read), or the graph cannot be read (its .meta directory).
struct fresh_mount {
    bool sure = true;
    // A network or FUSE file system: its server keeps the record locks and
    // may drop them (a partition, a lost connection) while the door runs.
    bool served = false;
    std::string mount;  // the mount point, when not sure
    std::string cache;  // what caches there
};
fresh_mount mount_reads_fresh(int handle);

// A descriptor of its own for the file that `handle` holds, for fresh
// reads; -1 (err set) on failure. Closed with fresh_close.
int fresh_open(int handle, std::uint16_t& err);
// Up to `count` bytes (at most 32768) at `offset` through a fresh
// descriptor; the number read, -1 (err set) on failure.
std::int32_t fresh_read_at(int fresh, std::uint64_t offset, void* buf, std::uint32_t count, std::uint16_t& err);
// The file's size, found by reading to its end.
bool fresh_size(int fresh, std::uint64_t& size, std::uint16_t& err);
void fresh_close(int fresh);

// The same in one call on a handle: `count` bytes at `offset` (the number
// read, -1 on failure) and `size`.
std::int32_t file_read_fresh(int handle, std::uint64_t offset, void* buf, std::uint32_t count, std::uint64_t& size,
                             std::uint16_t& err);

}  // namespace platform
