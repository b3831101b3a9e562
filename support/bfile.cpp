// Buffered record file: fixed-size records through one DOS-memory buffer.
//
// The buffer holds `count` valid records starting at record `first_record`;
// `index` is the current record within it. Reading forwards refills the
// buffer with the records that follow it. Reading backwards (after a seek
// to a record before the buffer) refills it starting a quarter buffer before
// the wanted record, so that stepping back one record at a time costs one
// DOS read per three quarters of a buffer. Written records stay in the
// buffer until it is full or the file is repositioned, and then go out in
// one DOS write.
#include "support/bfile.h"

#include <cstring>

#include "support/files.h"

bool bfile_status = false;

namespace {

constexpr std::uint32_t largest_buffer = 65024;

bool usable(const bfile& f) { return f.buffer != nullptr; }

// One DOS read of a whole buffer at the current file position; the number
// of whole records it brought. A failed read (already reported by the file
// layer) brings none, which the reader sees as the end of the file.
std::uint16_t read_records(bfile& f) {
    std::int32_t got = dos_read(f.handle, f.buffer, f.buffer_bytes);
    if (got <= 0) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(got) / f.record_size);
}

void refill(bfile& f) {
    if (f.backwards && f.count == 0) {
        std::uint16_t wanted = f.first_record;
        std::uint16_t step = f.capacity / 4;
        bfile_seek(f, wanted > step ? static_cast<std::uint16_t>(wanted - step) : 0);
        f.index = 0;
        f.count = read_records(f);
        bfile_seek(f, wanted);
    } else {
        if (f.dirty) bfile_flush(f);
        f.first_record = static_cast<std::uint16_t>(f.first_record + f.count);
        f.index = 0;
        f.count = read_records(f);
    }
}

}  // namespace

void bfile_init(bfile& f, int handle, std::uint16_t capacity, std::uint16_t record_size) {
    f.handle = static_cast<std::int16_t>(handle);
    f.record_size = record_size;
    f.buffer = nullptr;
    f.first_record = 0;
    f.index = 0;
    f.count = 0;
    f.dirty = false;
    f.backwards = true;
    // A record of no bytes, or one larger than the buffer limit, cannot be
    // buffered: such a file stays unusable and every operation fails.
    std::uint32_t most = record_size ? largest_buffer / record_size : 0;
    if (capacity > most) capacity = static_cast<std::uint16_t>(most);
    if (capacity == 0 && most != 0) capacity = 1;
    f.capacity = capacity;
    f.buffer_bytes = static_cast<std::uint16_t>(static_cast<std::uint32_t>(capacity) * record_size);
    bfile_status = handle == -1 || capacity == 0;
    if (bfile_status) return;
    void* block = nullptr;
    dos_getmem(block, f.buffer_bytes);
    f.buffer = static_cast<std::uint8_t*>(block);
}

void bfile_open(bfile& f, const char* name, std::uint16_t capacity, std::uint16_t record_size) {
    f.name = name;
    bfile_init(f, dos_open(name, 2), capacity, record_size);
}

void bfile_flush(bfile& f) {
    if (!usable(f)) {
        bfile_status = true;
        return;
    }
    if (f.dirty) {
        dos_rseek(f.handle, f.first_record, f.record_size, 0);
        dos_write(f.handle, f.buffer, static_cast<std::uint16_t>(f.count * f.record_size));
        f.dirty = false;
        bfile_status = files.write_short;
    } else {
        bfile_status = false;
    }
    f.first_record = static_cast<std::uint16_t>(f.first_record + f.index);
    f.index = 0;
    f.count = 0;
    dos_rseek(f.handle, f.first_record, f.record_size, 0);
}

void bfile_seek(bfile& f, std::uint16_t record) {
    if (!usable(f)) return;
    if (record >= f.first_record && std::uint32_t{record} <= std::uint32_t{f.first_record} + f.count) {
        f.index = static_cast<std::uint16_t>(record - f.first_record);
        return;
    }
    if (f.dirty) bfile_flush(f);
    f.backwards = record < f.first_record;
    f.first_record = record;
    f.index = 0;
    f.count = 0;
    dos_rseek(f.handle, record, f.record_size, 0);
}

void bfile_read(bfile& f, void* record) {
    if (!usable(f)) {
        bfile_status = true;
        return;
    }
    if (f.index >= f.count) refill(f);
    // No record at the current position (the file ends there): nothing is
    // copied, whether the buffer came back empty or ends just before it.
    bfile_status = f.index >= f.count;
    if (bfile_status) return;
    std::memcpy(record, f.buffer + std::uint32_t{f.index} * f.record_size, f.record_size);
    ++f.index;
}

void bfile_write(bfile& f, const void* record) {
    if (!usable(f)) {
        bfile_status = true;
        return;
    }
    files.write_short = false;
    if (f.dirty && f.index < f.capacity) bfile_status = false;
    else bfile_flush(f);  // when clean, this only re-anchors the buffer here
    std::memcpy(f.buffer + std::uint32_t{f.index} * f.record_size, record, f.record_size);
    ++f.index;
    if (f.count < f.index) ++f.count;
    f.dirty = true;
}

void bfile_seek_end(bfile& f) {
    if (!usable(f)) return;
    if (f.dirty) bfile_flush(f);
    dos_lseek(f.handle, 0, 2);
    f.first_record = static_cast<std::uint16_t>(dos_seek_result() / f.record_size);
    f.index = 0;
    f.count = 0;
}

std::uint16_t bfile_position(const bfile& f) { return static_cast<std::uint16_t>(f.first_record + f.index); }

void bfile_close(bfile& f) {
    if (usable(f)) {
        if (f.handle != -1) {
            bfile_flush(f);
            dos_close(f.handle);
        }
        void* block = f.buffer;
        dos_freemem(block);
        f.buffer = nullptr;
    } else if (f.handle != -1) {
        dos_close(f.handle);  // opened, but its records could not be buffered
    }
    f.handle = -1;
}

void bfile_take_handle(bfile& f, int handle) {
    if (f.handle != -1) dos_close(f.handle);
    f.handle = static_cast<std::int16_t>(handle);
    f.first_record = 0;
    f.index = 0;
    f.count = 0;
    f.dirty = false;
    f.backwards = true;
}
