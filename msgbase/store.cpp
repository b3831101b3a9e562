// Adding a message to the base: the record lock, the "LOCKED" field, the
// save journal, the writes in their order, their syncs and their undo.
#include "msgbase/store.h"

#include <cstring>

#include "host/hostcfg.h"
#include "msgbase/journal.h"
#include "msgbase/msgbase.h"
#include "msgbase/save_view.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fresh.h"
#include "platform/dos/dos_lock.h"
#include "platform/sstr.h"
#include "support/bfile.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/report.h"

base_save_report base_save;
bool base_save_syncs = true;

namespace {

constexpr std::uint32_t notice_interval_ms = 2000;
constexpr std::uint32_t lock_retry_ms = 10;  // between tries of a record lock a live node holds
// MBF singles hold whole numbers exactly up to 2^24 - 1.
constexpr std::int32_t largest_exact_number = 16777215;
// The buffered record files of the readers address records and index
// entries up to this one.
constexpr std::uint64_t last_reachable_record = 65535;
constexpr std::size_t lock_field = 16;
// The index's record lock: a byte far past any index, so that no other
// program's record lock on an entry meets it. A door takes it only while it
// holds the base's lock; it is there so that a file system that fences the
// handles of a client whose locks it dropped fences the index too.
constexpr std::uint32_t index_lock_at = 0x7FFFFFF0;

struct save_state {
    bool active = false;  // between lock_message_base and its letting go
    int msg = -1;         // the mail run's handles of the two files
    int ndx = -1;
    bool record_locked = false;  // this door holds the record lock on the base header
    bool index_locked = false;   // and the index's
    int journal_handle = -1;     // the journal, open and locked while the save works
    bool fenced = false;         // the base may be another's now: nothing more is written
    bool served = false;         // the base is on a file server, which may drop this door's locks
    bool lock_failed = false;    // the last lock call failed (not refused, not unsupported)
    base_view view;              // fresh descriptors of the two files while the save works
    bool locks_work = true;      // the file system gave record locks (else the field alone guards)
    bool journal = false;        // the journal is written
    bool field_set = false;      // the working header ("LOCKED") is on disk
    bool committed = false;      // the new base header is on disk
    bool undone = false;         // a failed save was undone in full
    std::int32_t header_bytes = 0;  // bytes of the base header that were there
    std::uint8_t found[128] = {};   // the base header as read under the lock
    std::uint64_t message_size = 0;
    std::uint64_t index_size = 0;
    std::uint64_t first = 0;     // record of the new message's header
    std::uint16_t blocks = 0;
    std::int32_t number = 0;
    std::int32_t low = 0;
    save_journal j;
};
save_state s;

// The message's header and text blocks, written in one call.
std::uint8_t message_records[(max_text_blocks + 1) * message_record_size];

path_text index_name() {
    path_text name = msgbase.message_file_name.view();
    name += ".NDX";
    return name;
}

path_text journal_file() {
    path_text name = msgbase.message_file_name.view();
    name += ".JNL";
    return path_text(name.view());
}

bool lock_field_set(const std::uint8_t* header) { return header[lock_field] > 0x20; }

// Remembers the first failure of the save; what the undo meets after it
// does not replace it.
bool failed(base_result r, std::string_view file, std::uint16_t err) {
    if (base_save.result == BASE_OK) {
        base_save.result = r;
        base_save.file = file;
        base_save.dos_error = err;
    }
    return false;
}

// A DOS call that failed (reported by the file layer): a full disk or
// another fault.
bool dos_failed(std::string_view file) {
    std::uint16_t err = files.last_dos_error;
    return failed(err == platform::DOS_WRITE_FAULT ? BASE_DISK_FULL : BASE_WRITE_FAILED, file, err);
}

bool put(int handle, std::uint64_t offset, const void* bytes, std::uint32_t count, std::string_view file) {
    std::int32_t n = dos_write_at(handle, offset, bytes, count);
    if (!files.write_short) return true;
    // A short count without an error is a disk that filled up on the way.
    if (n >= 0) return failed(BASE_DISK_FULL, file, 0);
    return dos_failed(file);
}

bool sync(int handle, std::string_view file) {
    if (!base_save_syncs || dos_sync(handle)) return true;
    return dos_failed(file);
}

void let_go() {
    if (s.index_locked) platform::file_unlock_region(s.ndx, index_lock_at, 1);
    if (s.record_locked) platform::file_unlock_region(s.msg, 0, message_record_size);
    if (s.journal_handle >= 0) dos_close(s.journal_handle);
    close_base_view(s.view);
    // The mail run's buffers may hold what the save has changed.
    bfile_flush(msgbase.message_file);
    bfile_flush(msgbase.index_file);
    bool took_over = base_save.took_over;
    s = save_state{};
    if (took_over) report_note("Unfinished save of a stopped node undone", false);
}

// The save reads and writes at explicit offsets through the mail run's own
// handles, so no buffer of its own can be stale; the record lock belongs to
// the message file's handle, which nothing closes during the save.
bool take_save_files() {
    s.active = true;
    s.msg = msgbase.message_file.handle;
    s.ndx = msgbase.index_file.handle;
    if (s.msg < 0) return failed(BASE_WRITE_FAILED, msgbase.message_file_name.view(), platform::DOS_INVALID_HANDLE);
    if (s.ndx < 0) return failed(BASE_WRITE_FAILED, index_name().view(), platform::DOS_INVALID_HANDLE);
    return true;
}

// The record lock, waiting for a live holder: BASE_BUSY after the bound,
// unless a negative retry count asks to wait as long as it takes.
base_result take_record_lock() {
    std::uint64_t start = platform::monotonic_ms(), next_notice = start;
    for (;;) {
        platform::lock_result r = platform::file_try_lock_region(s.msg, 0, message_record_size);
        if (r == platform::LOCK_TAKEN) {
            s.record_locked = true;
            return BASE_OK;
        }
        if (r == platform::LOCK_UNSUPPORTED) {
            s.locks_work = false;
            return BASE_OK;
        }
        if (r == platform::LOCK_FAILED) {
            s.lock_failed = true;
            return BASE_WRITE_FAILED;
        }
        std::uint64_t now = platform::monotonic_ms();
        if (now >= next_notice) {
            report_show_line("Network Delay - Message File Busy");
            next_notice += notice_interval_ms;
        }
        if (hostcfg.lock_retry_count < 0) {
            s.record_locked = platform::file_lock_region(s.msg, 0, message_record_size);
            s.locks_work = s.record_locked;
            return BASE_OK;
        }
        if (now - start >= live_holder_wait_ms) {
            failed(BASE_BUSY, msgbase.message_file_name.view(), 0);
            return BASE_BUSY;
        }
        // No event tells that another process let the lock go: it is tried
        // again on a schedule.
        platform::wait_for_ms(lock_retry_ms);
    }
}

// The files the names hold now. A base packer or a restore renames a new
// file over the base while the caller types, or removes it; a save through
// the handles the mail run opened would go into a file nobody reads. Under
// the record lock the handles are compared with the names: a name that holds
// another file is opened afresh (both files, for the save and for the mail
// run after it), and the lock is then taken on the new file; a name that no
// longer opens fails the save as a base that cannot be written.
enum class names_hold { same_files, reopened, nothing };

// Why a name that was there a moment ago did not open.
std::uint16_t not_opened_error() {
    return files.last_dos_error ? files.last_dos_error : std::uint16_t(platform::DOS_FILE_NOT_FOUND);
}

names_hold reopen_by_name();

names_hold check_names() {
    const path_text msg = msgbase.message_file_name.view();
    const path_text ndx = index_name();
    std::uint16_t err = 0;
    platform::file_identity m = platform::file_held_by_name(s.msg, msg.str(), err);
    if (m == platform::NAME_GONE) {
        failed(BASE_WRITE_FAILED, msg.view(), err);
        return names_hold::nothing;
    }
    platform::file_identity x = platform::file_held_by_name(s.ndx, ndx.str(), err);
    if (x == platform::NAME_GONE) {
        failed(BASE_WRITE_FAILED, ndx.view(), err);
        return names_hold::nothing;
    }
    if (m == platform::SAME_FILE && x == platform::SAME_FILE) return names_hold::same_files;
    return reopen_by_name();
}

// The rest of check_names: both files opened afresh by name; the old
// handles go.
names_hold reopen_by_name() {
    const path_text msg = msgbase.message_file_name.view();
    const path_text ndx = index_name();
    files.last_dos_error = 0;
    int new_msg = dos_open(msg.c_str(), 2);
    if (new_msg < 0) {
        failed(BASE_WRITE_FAILED, msg.view(), not_opened_error());
        return names_hold::nothing;
    }
    int new_ndx = dos_open(ndx.c_str(), 2);
    if (new_ndx < 0) {
        dos_close(new_msg);
        failed(BASE_WRITE_FAILED, ndx.view(), not_opened_error());
        return names_hold::nothing;
    }
    if (s.record_locked) platform::file_unlock_region(s.msg, 0, message_record_size);
    s.record_locked = false;
    s.locks_work = true;
    bfile_take_handle(msgbase.message_file, new_msg);
    bfile_take_handle(msgbase.index_file, new_ndx);
    s.msg = new_msg;
    s.ndx = new_ndx;
    return names_hold::reopened;
}

// The record lock on the file that the base's name holds.
base_result lock_named_base() {
    // A name replaced again and again while the door waits is a base that
    // someone keeps rewriting; past this many the save gives up.
    constexpr int most_reopens = 8;
    for (int reopens = 0;; ++reopens) {
        base_result r = take_record_lock();
        if (s.lock_failed) {
            // A handle whose locks its file server dropped (a partition,
            // healed since) stays fenced: the files are opened afresh by
            // name, once.
            s.lock_failed = false;
            if (reopens == 0 && reopen_by_name() == names_hold::reopened) continue;
            failed(BASE_WRITE_FAILED, msgbase.message_file_name.view(), platform::DOS_GENERAL_FAILURE);
            return base_save.result;
        }
        if (r != BASE_OK) return r;
        names_hold held = check_names();
        if (held == names_hold::same_files) return BASE_OK;
        if (held == names_hold::nothing || reopens == most_reopens) {
            failed(BASE_WRITE_FAILED, msgbase.message_file_name.view(), platform::DOS_ACCESS_DENIED);
            return base_save.result;
        }
    }
}

// The index's lock, after the base's: only a holder that lost the base's
// lock a moment ago (its file server dropped it) can hold it still.
base_result take_index_lock() {
    if (!s.record_locked) return BASE_OK;
    std::uint64_t start = platform::monotonic_ms();
    for (;;) {
        platform::lock_result r = platform::file_try_lock_region(s.ndx, index_lock_at, 1);
        if (r == platform::LOCK_TAKEN) {
            s.index_locked = true;
            return BASE_OK;
        }
        if (r == platform::LOCK_UNSUPPORTED) return BASE_OK;
        if (r == platform::LOCK_FAILED) {
            failed(BASE_WRITE_FAILED, index_name().view(), platform::DOS_GENERAL_FAILURE);
            return BASE_WRITE_FAILED;
        }
        if (platform::monotonic_ms() - start >= live_holder_wait_ms) {
            failed(BASE_BUSY, index_name().view(), 0);
            return BASE_BUSY;
        }
        platform::wait_for_ms(lock_retry_ms);
    }
}

// What the save decides on is read as the file server holds it now, past
// this machine's caches: the lock does not make them current on a network
// file system. A mount where that cannot be made sure is refused.
bool view_failed(std::uint16_t err, std::string_view file) {
    files.last_dos_error = err;
    return dos_failed(file);
}

// A fresh descriptor of each file for the save's reads.
bool open_views() {
    std::uint16_t err = 0;
    bool index_failed = false;
    if (open_base_view(s.view, s.msg, s.ndx, s.served, err, index_failed)) return true;
    return view_failed(err, index_failed ? index_name().view() : msgbase.message_file_name.view());
}

bool read_found_header() {
    platform::fresh_mount where = platform::mount_reads_fresh(s.msg);
    if (!where.sure) {
        base_save.mount = where.mount;
        base_save.cache = where.cache;
        return failed(BASE_STALE_MOUNT, msgbase.message_file_name.view(), 0);
    }
    s.served = where.served;
    std::memset(s.found, 0, sizeof s.found);
    if (!open_views()) return false;
    std::uint16_t err = 0;
    if (!platform::fresh_size(s.view.msg, s.message_size, err) ||
        (s.header_bytes = platform::fresh_read_at(s.view.msg, 0, s.found, message_record_size, err)) < 0)
        return view_failed(err, msgbase.message_file_name.view());
    if (!platform::fresh_size(s.view.ndx, s.index_size, err)) return view_failed(err, index_name().view());
    return true;
}

// Whether the base is still this save's to write: its lock still held by
// this door (taken again on the same handle: a file server that dropped it
// and gave it to another says so), and the base header, read fresh, still
// the one this save left there (`expected`, `bytes` long).
bool still_ours(const std::uint8_t* expected, std::int32_t bytes) {
    if (!s.record_locked || base_still_held(s.msg, s.view, expected, bytes)) return true;
    s.fenced = true;
    return failed(BASE_WRITE_FAILED, msgbase.message_file_name.view(), platform::DOS_ACCESS_DENIED);
}

// A write of the save, once the base is known to be still this save's.
bool fenced_put(int handle, std::uint64_t offset, const void* bytes, std::uint32_t count, std::string_view file) {
    return still_ours(s.j.working, message_record_size) && put(handle, offset, bytes, count, file);
}

// A journal that tells of a door stopped while it saved into this base: the
// base header is still the one it worked under, and the files have grown
// by no more than it meant to add.
bool stopped_door_left(const save_journal& j) {
    if (std::memcmp(j.working, s.found, message_record_size) != 0) return false;
    std::uint64_t most = j.message_keep + j.message_adds;
    if (s.message_size < j.message_keep || s.message_size > (j.message_size > most ? j.message_size : most))
        return false;
    std::uint64_t entry_end = (std::uint64_t(j.entry) + 1) * 4;
    return s.index_size >= j.index_size && s.index_size <= (j.index_size > entry_end ? j.index_size : entry_end);
}

// Cuts away what the stopped door's save had written; its working header
// stays, and this save goes on under it.
bool undo_stopped_save(const save_journal& j) {
    const path_text msg = msgbase.message_file_name.view();
    const path_text ndx = index_name();
    if (!dos_set_size(s.msg, j.message_keep)) return dos_failed(msg.view());
    if (j.entry_existed && !put(s.ndx, std::uint64_t(j.entry) * 4, j.old_entry, 4, ndx.view())) return false;
    if (s.index_size > j.index_size && !dos_set_size(s.ndx, j.index_size)) return dos_failed(ndx.view());
    s.message_size = j.message_keep;
    s.index_size = j.index_size;
    if (j.message_keep < message_record_size) {
        // The base was an empty file before that save.
        std::memset(s.found, 0, sizeof s.found);
        s.header_bytes = 0;
    }
    return true;
}

// Under the record lock: whether the base may be taken now. A journal that
// no longer fits the base is stale and goes.
enum class field_state { free, stopped_door, foreign };

field_state judge_lock_field() {
    save_journal j;
    bool have_journal = s.locks_work && read_save_journal(msgbase.message_file_name.view(), j);
    if (have_journal && lock_field_set(s.found) && stopped_door_left(j)) {
        if (!undo_stopped_save(j)) return field_state::foreign;
        base_save.took_over = true;
        return field_state::stopped_door;
    }
    if (have_journal) remove_save_journal(msgbase.message_file_name.view());
    return lock_field_set(s.found) ? field_state::foreign : field_state::free;
}

// Everything that can refuse the message, before anything is written.
base_result decide() {
    std::int32_t high = 0, low = 0;
    bool whole = mbf_single_whole(s.found, high) && mbf_single_whole(s.found + 4, low);
    bool damaged = (s.header_bytes > 0 && s.header_bytes < message_record_size) || !whole || high < 0 || low < 0 ||
                   high >= largest_exact_number;
    // An empty base has the low number 0 (or 1); otherwise the low number is
    // that of index entry 0, at most one above the high number (a base whose
    // every message has gone).
    if (!damaged) damaged = high == 0 ? low > 1 : (low == 0 || low > high + 1);
    if (damaged) {
        failed(BASE_DAMAGED, msgbase.message_file_name.view(), 0);
        return BASE_DAMAGED;
    }
    s.number = high + 1;
    s.low = low == 0 ? s.number : low;
    std::uint64_t entry = std::uint64_t(s.number - s.low);
    std::uint64_t kept_records = s.message_size / message_record_size;
    s.first = kept_records > 0 ? kept_records : 1;
    int blocks = msgbase.text_length / message_record_size;
    if (blocks < 1) blocks = 1;
    if (blocks > max_text_blocks) blocks = max_text_blocks;
    s.blocks = static_cast<std::uint16_t>(blocks);
    if (entry > last_reachable_record || s.first + s.blocks > last_reachable_record) {
        failed(BASE_FULL, msgbase.message_file_name.view(), 0);
        return BASE_FULL;
    }

    save_journal& j = s.j;
    j = save_journal{};
    std::memcpy(j.working, s.found, sizeof j.working);
    std::memcpy(j.working + lock_field, "LOCKED", 6);
    // An empty base numbered from 0 gets its low number while it is locked:
    // the index entry written before the new header then stands for a
    // number past the high one, which no reader takes for a message.
    if (low == 0) long_to_mbf_single(s.low, j.working + 4);
    j.message_size = s.message_size;
    j.message_keep = kept_records * message_record_size;
    j.message_adds = (s.first * message_record_size - j.message_keep) + (std::uint64_t(s.blocks) + 1) * message_record_size;
    j.index_size = s.index_size;
    j.entry = static_cast<std::uint32_t>(entry);
    j.entry_existed = (entry + 1) * 4 <= s.index_size;
    std::uint16_t err = 0;
    std::int32_t got = j.entry_existed ? platform::fresh_read_at(s.view.ndx, entry * 4, j.old_entry, 4, err) : 4;
    if (got != 4) {
        if (got < 0) view_failed(err, index_name().view());
        else failed(BASE_WRITE_FAILED, index_name().view(), platform::DOS_GENERAL_FAILURE);
        return base_save.result;
    }
    return BASE_OK;
}

// After a failed write, sync or lock the save writes nothing more, not even
// its undo, unless it has made sure through a handle locked now that the
// base is as its journal describes: a file server may have dropped this
// door's lock (a partition, a lost connection) and let another node in. Its
// own handles serve when their lock still holds; otherwise the files are
// opened afresh by name and locked. A local file system never drops a lock
// this door holds: there a lock taken again on its own handle is enough, and
// the undo mends whatever the save wrote (a short header too). Without that
// the journal stays for the next save to judge.
bool may_undo() {
    // A file server out of reach answers no call until it is back, and by
    // then it has dropped this door's locks: the next save repairs.
    if (s.fenced || base_save.dos_error == platform::DOS_NETWORK_ERROR) return false;
    if (!s.record_locked) return true;  // no record locks here: the "LOCKED" field alone guards
    if (platform::file_try_lock_region(s.msg, 0, message_record_size) == platform::LOCK_TAKEN &&
        (!s.served || files_as_journal_says(s.msg, s.ndx, s.j, s.found, s.header_bytes)))
        return true;
    const path_text msg = msgbase.message_file_name.view();
    const path_text ndx = index_name();
    int new_msg = dos_open(msg.c_str(), 2);
    if (new_msg < 0) return false;
    int new_ndx = dos_open(ndx.c_str(), 2);
    if (new_ndx < 0 || platform::file_try_lock_region(new_msg, 0, message_record_size) != platform::LOCK_TAKEN ||
        !files_as_journal_says(new_msg, new_ndx, s.j, s.found, s.header_bytes)) {
        if (new_ndx >= 0) dos_close(new_ndx);
        dos_close(new_msg);
        return false;
    }
    // The old handles and whatever locks they had go; the new ones serve
    // the undo and the mail run after it.
    s.index_locked = false;
    bfile_take_handle(msgbase.message_file, new_msg);
    bfile_take_handle(msgbase.index_file, new_ndx);
    s.msg = new_msg;
    s.ndx = new_ndx;
    return true;
}

// Puts the files back as they were before this save.
void undo() {
    const path_text msg = msgbase.message_file_name.view();
    const path_text ndx = index_name();
    const save_journal& j = s.j;
    msgbase.header_record_number = -1;
    if (!may_undo()) {
        s.undone = false;
        base_save.repair_left = true;
        return;
    }
    bool ok = dos_set_size(s.msg, j.message_keep);
    if (j.entry_existed) ok = put(s.ndx, std::uint64_t(j.entry) * 4, j.old_entry, 4, ndx.view()) && ok;
    std::uint64_t now = 0;
    if (dos_file_size(s.ndx, now) && now > j.index_size) ok = dos_set_size(s.ndx, j.index_size) && ok;
    if (j.message_keep >= message_record_size) {
        std::uint8_t restored[128];
        std::memcpy(restored, s.found, sizeof restored);
        std::memset(restored + lock_field, ' ', 6);
        ok = put(s.msg, 0, restored, message_record_size, msg.view()) && ok;
        std::memcpy(msgbase.base_header, restored, sizeof restored);
    }
    s.undone = ok;
    base_save.repair_left = !ok;
    msgbase.header_record_number = -1;
}

// A refused save after a stopped door's was undone: its "LOCKED" field goes
// with its journal, so the base is free again for every program.
void clear_taken_field() {
    if (s.header_bytes < message_record_size) return;
    std::uint8_t cleared[128];
    std::memcpy(cleared, s.found, sizeof cleared);
    std::memset(cleared + lock_field, ' ', 6);
    if (put(s.msg, 0, cleared, message_record_size, msgbase.message_file_name.view()))
        remove_save_journal(msgbase.message_file_name.view());
}

base_result undo_and_report() {
    undo();
    return base_save.result;
}

}  // namespace

base_result lock_message_base() {
    // A save whose call ended in the middle of it (the door went on in this
    // process, as tests and fuzzing do) lets go of its files first; a door
    // that ends lets go of them with the process.
    if (s.active) {
        base_save.took_over = false;
        let_go();
    }
    base_save = base_save_report{};
    s = save_state{};
    msgbase.header_record_number = -1;
    bfile_flush(msgbase.message_file);
    bfile_flush(msgbase.index_file);
    if (!take_save_files()) {
        let_go();
        return base_save.result;
    }
    int waits = 0;
    for (;;) {
        if (lock_named_base() != BASE_OK || take_index_lock() != BASE_OK || !read_found_header()) {
            let_go();
            return base_save.result;
        }
        field_state state = judge_lock_field();
        if (base_save.result != BASE_OK) {
            let_go();
            return base_save.result;
        }
        if (state != field_state::foreign || waits == hostcfg.lock_retry_count) break;
        // Another program's "LOCKED" (or an older door's): the retry waits.
        if (s.index_locked) platform::file_unlock_region(s.ndx, index_lock_at, 1);
        if (s.record_locked) platform::file_unlock_region(s.msg, 0, message_record_size);
        s.record_locked = s.index_locked = false;
        report_show_line("Network Delay - Message File Busy");
        delay_ms(2000);
        ++waits;
    }
    std::memcpy(msgbase.base_header, s.found, sizeof s.found);
    if (decide() != BASE_OK) {
        if (base_save.took_over) clear_taken_field();
        let_go();
        return base_save.result;
    }
    files.last_dos_error = 0;
    if (!write_save_journal(msgbase.message_file_name.view(), s.j, s.journal_handle)) {
        // A journal that came up short without a DOS error met a full disk.
        if (files.last_dos_error) dos_failed(journal_file().view());
        else failed(BASE_DISK_FULL, journal_file().view(), 0);
        if (base_save.took_over) clear_taken_field();
        let_go();
        return base_save.result;
    }
    s.journal = true;
    if (!still_ours(s.found, s.header_bytes) ||
        !put(s.msg, 0, s.j.working, message_record_size, msgbase.message_file_name.view())) {
        undo();
        if (s.undone) remove_save_journal(msgbase.message_file_name.view());
        let_go();
        return base_save.result;
    }
    s.field_set = true;
    long_to_mbf_single(s.number, msgbase.header.number);
    return BASE_OK;
}

base_result store_message() {
    if (!s.field_set) return BASE_WRITE_FAILED;
    const path_text msg = msgbase.message_file_name.view();
    const path_text ndx = index_name();
    msgbase.text_block_count = s.blocks;
    msgbase.header.block_count = static_cast<std::uint8_t>(s.blocks + 1);
    std::memcpy(message_records, msgbase.message_header, message_record_size);
    std::memcpy(message_records + message_record_size, msgbase.text_buffer, std::size_t(s.blocks) * message_record_size);
    std::uint32_t bytes = (std::uint32_t(s.blocks) + 1) * message_record_size;
    if (!fenced_put(s.msg, s.first * message_record_size, message_records, bytes, msg.view())) return undo_and_report();

    std::uint8_t entry[4];
    long_to_mbf_single(static_cast<std::int32_t>(s.first + 1), entry);
    // Straight after the message, under the same look at the base.
    if (!put(s.ndx, std::uint64_t(s.j.entry) * 4, entry, 4, ndx.view())) return undo_and_report();
    if (!sync(s.msg, msg.view()) || !sync(s.ndx, ndx.view())) return undo_and_report();

    std::uint8_t header[128];
    std::memcpy(header, s.found, sizeof header);
    base_header_record& h = *reinterpret_cast<base_header_record*>(header);
    long_to_mbf_single(s.number, h.high_message_number);
    long_to_mbf_single(s.low, h.low_message_number);
    std::int32_t active = 0;
    // A count that is no whole number is not ours to mend: it stays.
    if (mbf_single_whole(h.active_messages, active)) long_to_mbf_single(active + 1, h.active_messages);
    std::memset(header + lock_field, ' ', 6);
    if (!fenced_put(s.msg, 0, header, message_record_size, msg.view()) || !sync(s.msg, msg.view())) return undo_and_report();

    s.committed = true;
    std::memcpy(msgbase.base_header, header, sizeof header);
    msgbase.high_message_number = s.number;
    msgbase.low_message_number = s.low;
    msgbase.header_record_number = static_cast<std::int32_t>(s.first);
    return BASE_OK;
}

void unlock_message_base() {
    // The journal stays only when an undo could not finish: the next writer
    // finds the base as the journal describes it and finishes it.
    if (s.journal && !s.fenced && !base_save.repair_left && (s.committed || s.undone || !s.field_set))
        remove_save_journal(msgbase.message_file_name.view());
    let_go();
}
