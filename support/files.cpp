// File access layer: cleaned names, retries, the one failure report, the
// failing forms, record I/O, DOS memory and BIOS timing. The text-file driver
// over it is support/text_files.cpp.
#include "support/files.h"

#include <cstdlib>
#include <memory>
#include <set>

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/report.h"
#include "support/slots.h"
#include "support/text.h"
#include "support/trace.h"

// Puts the platform's file calls behind DOS-like ones that clean the name, make it current, report
// failures in one line and leave details of the outcome in the shared `files` state. files_init
// has to run first, because it resets that state and sets the retry count that opens and reads
// loop by. Opening or creating enters a handle in `open_handles`, and closing, committing or
// abandoning takes it out, so dos_close_all knows what is left. A file written whole goes from
// dos_create_replacement through ordinary writes to a commit or an abandon. The failing forms call
// the plain ones and end the door when the result falls short.
file_layer_state files;

namespace {

// Values of files.open_result, where 0 is success. The opening calls store this one before they
// try, so an empty name or a file missing at the first attempt leaves it standing.
constexpr std::uint16_t result_not_found = 2;
constexpr std::uint16_t result_reported = 65535;

// Indexed directly by dos_operation, so the order here has to follow the values of that enum. The
// names also become part of the key under which a fault is reported once.
const char* const operation_names[] = {"OPEN", "CREAT", "CLOSE", "TIMES", "READ", "WRITE",
                                       "RSEEK", "LSEEK", "LOCK", "UNLCK", "SYNC"};

// RETRY_COUNT as a decimal number: leading blanks, an optional sign, digits
// and nothing else, within 16 bits. Anything else, 0 or a negative count
// (which would make every open fail at once) gives 5.
std::int16_t retry_count_from(const std::string& v) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    // Covers an unset variable, one of blanks alone and a lone sign: no digit follows, so the
    // default applies.
    if (i >= v.size()) return 5;
    long n = 0;
    for (; i < v.size(); ++i) {
        // A trailing blank is refused here too: " 12" gives 12, but "12 " gives 5.
        if (v[i] < '0' || v[i] > '9') return 5;
        n = n * 10 + (v[i] - '0');
        // Tested after each digit, so n stays at or below 327679 and a long row of digits cannot
        // overflow it.
        if (n > 32767) return 5;
    }
    if (negative || n == 0) return 5;
    return static_cast<std::int16_t>(n);
}

void remember_handle(int handle, const path_text& name) {
    // Names are kept for handles 2 to 10. For a handle outside that range handle_file_name falls
    // back on the current file name, which may by then belong to another file.
    if (handle >= 2 && handle <= 10) files.handle_names[handle] = name;
}

// The handles the door has open, as DOS keeps them for a process: the fatal
// path closes whatever is still open when it ends the door. Kept apart from
// the layer's state, which the module start resets.
std::set<int> open_handles;

// The position of a handle without disturbing the layer's seek result.
std::uint32_t position_of(int handle) {
    std::uint32_t pos = 0;
    std::uint16_t err;
    // Offset 0 from method 1, the current position, moves nothing and yields the position. The
    // result goes into a local because callers read files.seek_result after their own seeks.
    platform::file_seek(handle, 0, 1, pos, err);
    return pos;
}

}  // namespace

static void forget_replacements();

void files_init() {
    // The reset comes before the retry count is set, as it would otherwise wipe it. Handles still
    // open stay listed in `open_handles`.
    files = file_layer_state{};
    report_faults_forget();
    forget_replacements();
    files.retry_count = retry_count_from(platform::env("RETRY_COUNT"));
}

path_text clean_file_name(std::string_view name) {
    path_text n = name;
    // Cuts trailing blanks and control characters; leading ones stay. The cast matters where char
    // is signed: a letter above 127 would compare as negative and be cut as well.
    std::size_t len = n.size();
    while (len > 0 && static_cast<std::uint8_t>(n[len - 1]) <= 32) --len;
    n.truncate(len);
    return n;
}

// Later reports and open_failure take the file name from here. The reason text is cleared with it,
// so that one left by an earlier file is not shown for this one.
void make_current(const path_text& name) {
    files.current_file_name = name;
    files.not_a_file = nullptr;
}

path_text handle_file_name(int handle) {
    if (handle >= 2 && handle <= 10) return files.handle_names[handle];
    return files.current_file_name;
}

const char* not_a_file_text(std::uint16_t code) {
    switch (code) {
        case platform::DOS_IS_DIRECTORY: return "a directory, not a file";
        case platform::DOS_IS_PIPE: return "a named pipe, not a file";
        case platform::DOS_IS_DEVICE: return "a device, not a file";
        case platform::DOS_IS_SOCKET: return "a socket, not a file";
        case platform::DOS_NAME_TOO_LONG: return "a name longer than the system allows";
        // Null tells dos_open that the code is an ordinary error, for which another attempt may
        // make sense.
        default: return nullptr;
    }
}

// Expects the file concerned to be the current one, as the line names files.current_file_name and
// not a handle. The pause at the end also spaces the retries: an open refused five times takes
// about 15 seconds.
void report_dos_error(dos_operation op, std::uint16_t code) {
    const bool not_a_file = platform::dos_not_a_file(code);
    // What DOS itself would have said of a name that is no file.
    files.last_dos_error = code == platform::DOS_NAME_TOO_LONG ? std::uint16_t(platform::DOS_PATH_NOT_FOUND)
                           : not_a_file                        ? std::uint16_t(platform::DOS_ACCESS_DENIED)
                                                               : code;
    // Whole: a host path may be longer than a short string.
    std::string line = " DOS error [";
    switch (code) {
        case 2: line += "FILE NOT FOUND"; break;
        case 3: line += "DIR NOT FOUND"; break;
        case 5: line += "ACCESS DENIED"; break;
        default:
            if (not_a_file) {
                line += upper_cased(not_a_file_text(code)).view();
            } else {
                line += std::to_string(code);
            }
            break;
    }
    line += "] on file [";
    line += files.current_file_name.view();
    line += "] during [";
    line += operation_names[op];
    line += "]";
    trace_line(line);
    // Also where nobody watches the local screen: once per file, operation
    // and error in $door.err.
    std::string fault(files.current_file_name.view());
    // The parts are joined into one key, such as "NAME|READ|5", so the same file with another
    // operation or error counts as a new fault.
    fault += '|';
    fault += operation_names[op];
    fault += '|';
    fault += std::to_string(code);
    // (Writing it uses the file layer: what the layer knows of this failure
    // is kept for the caller of the failed call.)
    // (On the heap: the layer's state holds a dozen host paths.)
    const auto failure = std::make_unique<file_layer_state>(files);
    report_host_file_fault(fault, line);
    files = *failure;
    // A name that is no file will not become one by waiting: no pause, and
    // the caller of the open gets its answer at once.
    if (!not_a_file) wait_milliseconds(3000);
}

int dos_open(const char* name, int access) {
    path_text n = clean_file_name(name);
    make_current(n);
    files.open_result = result_not_found;
    // files_init leaves a count of at least 1, so this covers a count set in another way. The loop
    // below would then make no attempt at all.
    if (files.retry_count < 1) {
        files.open_result = result_reported;
        return -1;
    }
    if (n.empty()) return -1;
    for (int attempt = 1; attempt <= files.retry_count; ++attempt) {
        std::uint16_t err = 0;
        int h = platform::file_open(n.str(), access, err);
        if (h >= 0) {
            remember_handle(h, n);
            open_handles.insert(h);
            files.open_result = 0;
            return h;
        }
        // A missing file is an ordinary answer to an open: it gets no report and no pause.
        if (err == platform::DOS_FILE_NOT_FOUND) return -1;
        files.open_result = result_reported;
        files.not_a_file = not_a_file_text(err);
        report_dos_error(OP_OPEN, err);
        // A missing directory or a name that is no file will not change by waiting, so these end
        // after one report. Other errors, such as access denied, use up the remaining attempts.
        if (err == platform::DOS_PATH_NOT_FOUND || files.not_a_file) return -1;
    }
    return -1;
}

int dos_create(const char* name) {
    path_text n = clean_file_name(name);
    make_current(n);
    files.open_result = result_not_found;
    if (n.empty()) return -1;
    // Creating makes a single attempt, unlike dos_open, and every failure is reported, file not
    // found included.
    std::uint16_t err = 0;
    int h = platform::file_create(n.str(), err);
    if (h < 0) {
        files.open_result = result_reported;
        files.not_a_file = not_a_file_text(err);
        report_dos_error(OP_CREAT, err);
        return -1;
    }
    remember_handle(h, n);
    open_handles.insert(h);
    files.open_result = 0;
    return h;
}

std::int32_t dos_read(int handle, void* buffer, std::uint16_t count) {
    for (int attempt = 1; attempt <= files.retry_count; ++attempt) {
        std::uint16_t err = 0;
        std::int32_t n = platform::file_read(handle, buffer, count, err);
        // A short count, or 0 at the end of the file, is a success and goes to the caller as it
        // is. The 32-bit result keeps a full 65535-byte read distinct from -1.
        if (n >= 0) return n;
        report_dos_error(OP_READ, err);
        // Access denied is a region another node holds; anything else will
        // not get better by asking again.
        if (err != platform::DOS_ACCESS_DENIED) return -1;
    }
    return -1;
}

std::int32_t dos_write_count(int handle, const void* buffer, std::uint16_t count) {
    std::uint16_t err = 0;
    std::int32_t n = platform::file_write(handle, buffer, count, err);
    if (n < 0) report_dos_error(OP_WRITE, err);
    // Also true after a failed write, since -1 equals no count. With count 512, a result of 300
    // sets it, as when the disk fills up.
    files.write_short = n != count;
    return n;
}

// Drops the count; a caller such as bfile_flush learns of a short write from files.write_short.
void dos_write(int handle, const void* buffer, std::uint16_t count) { dos_write_count(handle, buffer, count); }

bool dos_lseek(int handle, std::int32_t offset, int method) {
    std::uint16_t err = 0;
    // Method 0 counts from the start, 1 from the current position and 2 from the end. The new
    // position lands in files.seek_result, where dos_seek_result and record_count pick it up.
    if (!platform::file_seek(handle, offset, method, files.seek_result, err)) {
        report_dos_error(OP_LSEEK, err);
        return false;
    }
    return true;
}

bool dos_rseek(int handle, std::uint16_t record, std::uint16_t record_size, int method) {
    // Record 3 of 128 bytes starts at 384. The cast comes before the product, because two 16-bit
    // factors would otherwise be multiplied as int, which 65535 * 65535 overflows.
    std::uint32_t offset = static_cast<std::uint32_t>(record) * record_size;
    std::uint16_t err = 0;
    if (!platform::file_seek(handle, static_cast<std::int32_t>(offset), method, files.seek_result, err)) {
        report_dos_error(OP_RSEEK, err);
        return false;
    }
    return true;
}

std::uint32_t dos_seek_result() { return files.seek_result; }

void dos_close(int handle) {
    // Forgotten here so that dos_close_all does not close the same number a second time.
    open_handles.erase(handle);
    platform::file_close(handle);
}

void dos_unlink(const char* name) {
    path_text n = clean_file_name(name);
    make_current(n);
    if (n.empty()) return;
    std::uint16_t err;
    // The outcome is neither reported nor returned, so deleting a file that is not there passes
    // silently.
    platform::file_delete(n.str(), err);
}

bool dos_exists(const char* name) {
    path_text n = clean_file_name(name);
    // Even a mere test changes the current file name, and with it the name a later failure report
    // shows.
    make_current(n);
    platform::find_result found {};
    bool exists = !n.empty() && platform::find_first(n.str(), found);
    if (trace.trace_on) {
        sstr line = "dos_exists(";
        line += n;
        line += ")? -> ";
        line += exists ? "TRUE" : "FALSE";
        trace_line(line.view());
    }
    return exists;
}

void dos_create_empty(const char* name) {
    // Returns nothing: a failure has already been reported by dos_create, and files.open_result
    // tells it from a success.
    int h = dos_create(name);
    if (h >= 0) dos_close(h);
}

// ---------------------------------------------------------------------------
// Positioned transfers

std::int32_t dos_write_at(int handle, std::uint64_t offset, const void* buffer, std::uint32_t count) {
    std::uint16_t err = 0;
    std::int32_t n = platform::file_write_at(handle, offset, buffer, count, err);
    if (n < 0) report_dos_error(OP_WRITE, err);
    // The sign is tested first because the comparison is unsigned, where -1 would equal a count of
    // 4294967295.
    files.write_short = n < 0 || static_cast<std::uint32_t>(n) != count;
    return n;
}

std::int32_t dos_read_at(int handle, std::uint64_t offset, void* buffer, std::uint32_t count) {
    // Follows the retry rule of dos_read: access denied is tried again, other errors end the call.
    for (int attempt = 1; attempt <= files.retry_count; ++attempt) {
        std::uint16_t err = 0;
        std::int32_t n = platform::file_read_at(handle, offset, buffer, count, err);
        if (n >= 0) return n;
        report_dos_error(OP_READ, err);
        if (err != platform::DOS_ACCESS_DENIED) return -1;
    }
    return -1;
}

bool dos_sync(int handle) {
    std::uint16_t err = 0;
    if (platform::file_sync(handle, err)) return true;
    report_dos_error(OP_SYNC, err);
    return false;
}

bool dos_set_size(int handle, std::uint64_t size) {
    std::uint16_t err = 0;
    if (platform::file_set_size(handle, size, err)) return true;
    // The operation table has no entry for a size change, so a failure appears as WRITE.
    report_dos_error(OP_WRITE, err);
    return false;
}

bool dos_file_size(int handle, std::uint64_t& size) {
    std::uint16_t err = 0;
    if (platform::file_size(handle, size, err)) return true;
    // Likewise reported as LSEEK. The size comes back through the parameter, which is to be used
    // only when the call returns true.
    report_dos_error(OP_LSEEK, err);
    return false;
}

// ---------------------------------------------------------------------------
// Files written whole

namespace {

// One file being written under a temporary path until it takes over `name`. A handle of -1 marks
// the slot as free.
struct replacement {
    int handle = -1;
    std::string temp_path;
    path_text name;
};
// At most four replacements can be under way at once.
replacement replacements[4];

replacement* replacement_of(int handle) {
    // Free slots hold -1, so without this test a failed handle would match one of them.
    if (handle < 0) return nullptr;
    for (auto& r : replacements)
        if (r.handle == handle) return &r;
    return nullptr;
}

}  // namespace

static void forget_replacements() {
    // Frees the slots without closing handles or removing temporary files.
    for (auto& r : replacements) r = replacement{};
}

int dos_create_replacement(const char* name) {
    path_text n = clean_file_name(name);
    make_current(n);
    files.open_result = result_not_found;
    if (n.empty()) return -1;
    replacement* slot = nullptr;
    // Takes the first free slot. If there is none, no file is created and the error preset below
    // is the one reported.
    for (auto& r : replacements)
        if (!slot && r.handle < 0) slot = &r;
    std::uint16_t err = platform::DOS_TOO_MANY_FILES;
    std::string temp;
    int h = slot ? platform::file_create_replacement(n.str(), temp, err) : -1;
    if (h < 0) {
        files.open_result = result_reported;
        report_dos_error(OP_CREAT, err);
        return -1;
    }
    slot->handle = h;
    slot->temp_path = temp;
    slot->name = n;
    // Registered under the final name, so that messages name the file the caller asked for and not
    // the temporary one.
    remember_handle(h, n);
    open_handles.insert(h);
    files.open_result = 0;
    return h;
}

bool dos_commit_replacement(int handle) {
    replacement* r = replacement_of(handle);
    if (!r) return false;
    // Slot and handle are given up before the attempt, so the handle is finished with whether or
    // not the commit succeeds. The copy keeps the paths for the call and for the report.
    replacement done = *r;
    *r = replacement{};
    open_handles.erase(handle);
    std::uint16_t err = 0;
    if (platform::file_commit_replacement(handle, done.temp_path, done.name.str(), err)) return true;
    // Other files may have become current since the replacement was created, and the report names
    // the current one.
    files.current_file_name = done.name;
    report_dos_error(OP_WRITE, err);
    return false;
}

void dos_abandon_replacement(int handle) {
    replacement* r = replacement_of(handle);
    // A handle that is no replacement is left alone, which lets write_failure call this for every
    // handle.
    if (!r) return;
    platform::file_abandon_replacement(handle, r->temp_path);
    open_handles.erase(handle);
    *r = replacement{};
}

void dos_close_all() {
    // Replacements go first: abandoning takes them out of `open_handles`, so the loop below does
    // not close them as ordinary files.
    for (const auto& r : replacements)
        if (r.handle >= 0) dos_abandon_replacement(r.handle);
    // Calls the platform directly, since dos_close would erase from the set while it is being
    // walked.
    for (int h : open_handles) platform::file_close(h);
    open_handles.clear();
}

bool dos_rename(const char* from, const char* to) {
    path_text a = clean_file_name(from);
    path_text b = clean_file_name(to);
    make_current(a);
    if (a.empty() || b.empty()) return false;
    std::uint16_t err;
    // The error code is dropped without a report; the caller has just the false result to go by.
    return platform::file_rename(a.str(), b.str(), err);
}

// ---------------------------------------------------------------------------
// Failing forms

int dos_open_or_fail(const char* name, int access, int code) {
    int h = dos_open(name, access);
    // open_failure does not return, so callers get a valid handle and need no test.
    if (h < 0) open_failure(code);
    return h;
}

void dos_read_exact(int handle, void* buffer, std::uint16_t count) {
    // Taken before the read, which moves the position; the message gives the place where the read
    // began.
    std::uint32_t start = position_of(handle);
    std::int32_t n = dos_read(handle, buffer, count);
    // A short read is as fatal as an error here. After an error n is -1, which the message shows
    // as 65535.
    if (n != count) {
        slots.param_4 = handle_file_name(handle);
        slots.param_5w = count;
        slots.param_6w = static_cast<std::uint16_t>(n);
        slots.param_7l = static_cast<std::int32_t>(start);
        fatal_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
    }
}

// A failed exact write ends the door; a replacement it was filling goes, so
// the file it was to replace stays as it was.
[[noreturn]] static void write_failure(int handle, std::int32_t written, std::uint16_t count) {
    slots.param_4 = handle_file_name(handle);
    slots.param_5w = static_cast<std::uint16_t>(written);
    slots.param_6w = count;
    dos_abandon_replacement(handle);
    fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

void dos_write_at_exact(int handle, std::uint64_t offset, const void* buffer, std::uint16_t count) {
    std::int32_t n = dos_write_at(handle, offset, buffer, count);
    // The flag was set by the call just above, and it covers both a failed and a short write.
    if (files.write_short) write_failure(handle, n, count);
}

void dos_write_exact(int handle, const void* buffer, std::uint16_t count) {
    std::int32_t n = dos_write_count(handle, buffer, count);
    if (files.write_short) write_failure(handle, n, count);
}

// The number of whole records in the file of handle (the handle is left at
// the end of the file).
static std::uint32_t record_count(int handle, std::uint16_t record_size) {
    if (!dos_lseek(handle, 0, 2)) return 0;
    // An incomplete record at the end is not counted: 1000 bytes in records of 128 give 7. A
    // failed seek or a record size of 0 gives 0.
    return record_size ? files.seek_result / record_size : 0;
}

[[noreturn]] static void beyond_eof(const char* message, const path_text& name, std::uint16_t record,
                                    std::uint32_t records) {
    slots.param_4 = name;
    slots.param_5w = record;
    // The cut to 16 bits loses nothing, because callers come here with a count below the 16-bit
    // record number.
    slots.param_6w = static_cast<std::uint16_t>(records);
    fatal_error(message);
}

void read_file_record(const char* name, std::uint16_t record, void* buffer, std::uint16_t record_size) {
    int h = dos_open_or_fail(name, 0, 9999);
    std::uint32_t records = record_count(h, record_size);
    // Records count from 0. In a file of 10, record 11 stops here, while record 10 passes and ends
    // in dos_read_exact, which finds too few bytes.
    if (record > records) beyond_eof("ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$", handle_file_name(h), record, records);
    // Needed because counting the records left the handle at the end of the file.
    dos_rseek(h, record, record_size, 0);
    dos_read_exact(h, buffer, record_size);
    dos_close(h);
}

void write_handle_record(int handle, std::uint16_t record, const void* buffer, std::uint16_t record_size) {
    std::uint32_t records = record_count(handle, record_size);
    // A record equal to the count is allowed and appends: with 10 records, 10 extends the file and
    // 11 is refused, so no gap arises.
    if (record > records)
        beyond_eof("ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$", handle_file_name(handle), record, records);
    // Carries its own offset, so the handle need not be moved back from the end first.
    dos_write_at_exact(handle, std::uint64_t(record) * record_size, buffer, record_size);
}

void write_file_record(const char* name, std::uint16_t record, const void* buffer, std::uint16_t record_size) {
    int h = dos_open_or_fail(name, 2, 9998);
    write_handle_record(h, record, buffer, record_size);
    dos_close(h);
}

// ---------------------------------------------------------------------------
// DOS memory

void dos_getmem(void*& block, std::uint32_t size) {
    // Rounds up to whole 16-byte paragraphs: 100 bytes become 7 paragraphs, or 112 bytes. The sum
    // is made in 64 bits so that a size near the 32-bit limit does not wrap to a small block.
    std::uint32_t paragraphs = static_cast<std::uint32_t>((static_cast<std::uint64_t>(size) + 15) / 16);
    block = platform::dos_alloc(paragraphs * 16);
    // Returning at all means the block exists, as the other way out ends the process; bfile_init
    // relies on this and makes no null test.
    if (block) return;
    std::string text = "\r\ndos_getmem: Can't allocate " + std::to_string(size) + " bytes.\r\nLargest available block is " +
                       std::to_string(platform::dos_largest_free() / 16 * 16) + " bytes.";
    report_local_text(text);
    platform::exit_process(99);
}

void dos_freemem(void*& block) {
    if (!block) return;
    platform::dos_free(block);
    // Clearing the caller's pointer makes a second call with it harmless.
    block = nullptr;
}

// Rounded down to whole paragraphs, the unit dos_getmem allocates in: 1000 free bytes count as
// 992.
std::uint32_t dos_maxavail() { return platform::dos_largest_free() / 16 * 16; }

// ---------------------------------------------------------------------------
// Timing

std::uint32_t bios_milliseconds() {
    // The BIOS counts 1 573 040 ticks a day (about 18.2 a second).
    std::uint64_t ticks = static_cast<std::uint64_t>(platform::ms_since_midnight()) * 1573040 / 86400000;
    // The result moves in steps of 55: 1000 ms after midnight is 18 ticks and reads as 990. It
    // stays below 86517200 over a day, which fits 32 bits.
    return static_cast<std::uint32_t>(ticks * 55);
}

void wait_milliseconds(std::uint32_t n) {
    std::uint32_t start = bios_milliseconds();
    std::uint64_t until = static_cast<std::uint64_t>(start) + n;
    for (;;) {
        std::uint32_t t = bios_milliseconds();
        if (t > until || t < start) return;  // done, or midnight passed
        // The wait ends at the first BIOS tick that reads past `until`.
        const std::uint64_t tick = until / 55 + 1;
        // The tick is turned back into clock time, rounded up so that it has really begun. From
        // 990 with n = 3000, `until` is 3990, the tick is 73 (reading 4015) and it begins at 4010
        // ms.
        const std::uint64_t at = (tick * 86400000 + 1573040 - 1) / 1573040;
        const std::uint64_t now = platform::ms_since_midnight();
        // If that moment has already passed, 1 ms is waited and the loop reads the clock again.
        platform::wait_for_ms(at > now ? at - now : 1);
    }
}
