// Fresh views of the base for the save, and the checks made through them.
#include "msgbase/save_view.h"

#include <cstring>

#include "platform/dos/dos_fresh.h"
#include "platform/dos/dos_lock.h"

namespace {

constexpr std::int32_t header_size = 128;

}  // namespace

bool open_base_view(base_view& v, int msg, int ndx, bool served, std::uint16_t& err, bool& index_failed) {
    close_base_view(v);
    index_failed = false;
    if (!served) {
        // The caller's handles are only borrowed here: owned stays false from the reset above, so
        // close_base_view leaves them open.
        v.msg = msg;
        v.ndx = ndx;
        return true;
    }
    // Set before either open, so that if the index fails to open, close_base_view still closes the
    // message file's descriptor.
    v.owned = true;
    v.msg = platform::fresh_open(msg, err);
    if (v.msg < 0) return false;
    v.ndx = platform::fresh_open(ndx, err);
    index_failed = v.ndx < 0;
    return !index_failed;
}

void close_base_view(base_view& v) {
    if (v.owned && v.msg >= 0) platform::fresh_close(v.msg);
    if (v.owned && v.ndx >= 0) platform::fresh_close(v.ndx);
    v = base_view{};
}

bool base_still_held(int msg, const base_view& v, const std::uint8_t* expected, std::int32_t bytes) {
    std::uint8_t now[header_size] = {};
    std::uint16_t err = 0;
    // The lock comes first, so the header is read while held. A full record is asked for even when
    // fewer bytes are expected: a base found empty (bytes 0) that now has a header returns 128 and
    // fails.
    return platform::file_try_lock_region(msg, 0, header_size) == platform::LOCK_TAKEN &&
           platform::fresh_read_at(v.msg, 0, now, header_size, err) == bytes &&
           std::memcmp(now, expected, std::size_t(bytes)) == 0;
}

bool files_as_journal_says(int msg, int ndx, const save_journal& j, const std::uint8_t* found,
                           std::int32_t found_bytes) {
    std::uint8_t now[header_size] = {};
    std::uint64_t message_size = 0, index_size = 0;
    std::uint16_t err = 0;
    std::int32_t n = platform::file_read_fresh(msg, 0, now, header_size, message_size, err);
    if (n < 0 || platform::file_read_fresh(ndx, 0, nullptr, 0, index_size, err) < 0) return false;
    // An empty base passes the second test with n and found_bytes both 0.
    bool header = (n == header_size && std::memcmp(now, j.working, header_size) == 0) ||
                  (n == found_bytes && std::memcmp(now, found, std::size_t(n)) == 0);
    std::uint64_t most = j.message_keep + j.message_adds;
    // Entry 5 ends at byte 24: an index of 20 bytes may have grown to 24, while one of 40 must
    // still be 40.
    std::uint64_t entry_end = (std::uint64_t(j.entry) + 1) * 4;
    return header && message_size >= j.message_keep && message_size <= (j.message_size > most ? j.message_size : most) &&
           index_size >= j.index_size && index_size <= (j.index_size > entry_end ? j.index_size : entry_end);
}
