// The save journal beside a message file.
#include "msgbase/journal.h"

#include <cstring>

#include "platform/dos/dos_lock.h"
#include "platform/sstr.h"
#include "support/files.h"

namespace {

// Turns a save_journal into a fixed 178-byte image beside the message file and back again.
// write_save_journal packs the fields through writer, adds a checksum and leaves the file open and
// locked for the running save; read_save_journal accepts an image only when length, magic, version
// and checksum all agree. Both go through the fields in the same order, so a change to one needs
// the same change in the other, in journal_size and in version.
constexpr char magic[4] = {'Z', 'M', 'D', 'J'};
constexpr std::uint8_t version = 1;
// Magic, version, header, four 64-bit sizes, entry number, old entry, flag and checksum: 4 + 1 +
// 128 + 32 + 4 + 4 + 1 + 4 = 178. The checksum starts at byte 174.
constexpr std::size_t journal_size = 4 + 1 + 128 + 8 * 4 + 4 + 4 + 1 + 4;

path_text journal_name(std::string_view message_file) {
    path_text name = message_file;
    name += ".JNL";
    return name;
}

// Moves p forward with each field and checks no bounds, so the fields written must add up to
// journal_size exactly. Integers go out low byte first whatever the machine: 0x01020304 becomes 04
// 03 02 01.
struct writer {
    std::uint8_t* p;
    void bytes(const void* b, std::size_t n) {
        std::memcpy(p, b, n);
        p += n;
    }
    void u8(std::uint8_t v) { *p++ = v; }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

struct reader {
    const std::uint8_t* p;
    void bytes(void* b, std::size_t n) {
        std::memcpy(b, p, n);
        p += n;
    }
    std::uint8_t u8() { return *p++; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Widened before the shift, because a byte would otherwise be promoted to a signed int and
        // shifted into its sign bit.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(*p++) << (8 * i);
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(*p++) << (8 * i);
        return v;
    }
};

// FNV-1a over the bytes before the checksum.
std::uint32_t checksum(const std::uint8_t* b, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}

}  // namespace

bool write_save_journal(std::string_view message_file, const save_journal& j, int& handle) {
    std::uint8_t image[journal_size];
    writer w{image};
    w.bytes(magic, 4);
    w.u8(version);
    w.bytes(j.working, 128);
    w.u64(j.message_size);
    w.u64(j.message_keep);
    w.u64(j.message_adds);
    w.u64(j.index_size);
    w.u32(j.entry);
    w.bytes(j.old_entry, 4);
    w.u8(j.entry_existed ? 1 : 0);
    // Covers the 174 bytes before it, so it has to be written last.
    w.u32(checksum(image, journal_size - 4));

    path_text name = journal_name(message_file);
    handle = dos_create(name.c_str());
    if (handle < 0) return false;
    // Locked while the save works, so that a file system that fences the
    // handles of a client whose locks it dropped fences this one too.
    platform::file_try_lock_region(handle, 0, static_cast<std::uint32_t>(journal_size));
    dos_write(handle, image, static_cast<std::uint16_t>(journal_size));
    // A short write counts as no journal: the handle is closed and set to -1, and the partial file
    // is removed.
    bool whole = !files.write_short;
    if (!whole) {
        dos_close(handle);
        handle = -1;
        dos_unlink(name.c_str());
    }
    return whole;
}

// Fills j while it reads and checks the sum at the end, so after a false result j may hold partial
// or wrong values and must not be used.
bool read_save_journal(std::string_view message_file, save_journal& j) {
    path_text name = journal_name(message_file);
    int h = dos_open(name.c_str(), 0);  // a missing file is no report and no retry
    if (h < 0) return false;
    // One byte larger than a journal, so that a file that is too long shows: it reads as 179 bytes
    // and fails the length test below.
    std::uint8_t image[journal_size + 1];
    std::int32_t n = dos_read(h, image, sizeof image);
    dos_close(h);
    if (n != static_cast<std::int32_t>(journal_size)) return false;
    reader r{image};
    char m[4];
    r.bytes(m, 4);
    if (std::memcmp(m, magic, 4) != 0 || r.u8() != version) return false;
    r.bytes(j.working, 128);
    j.message_size = r.u64();
    j.message_keep = r.u64();
    j.message_adds = r.u64();
    j.index_size = r.u64();
    j.entry = r.u32();
    r.bytes(j.old_entry, 4);
    j.entry_existed = r.u8() != 0;
    return r.u32() == checksum(image, journal_size - 4);
}

void remove_save_journal(std::string_view message_file) {
    path_text name = journal_name(message_file);
    dos_unlink(name.c_str());
}
