// Buffered record file: fixed-size records read and written through one
// DOS-memory buffer of at most 65024 bytes.
#pragma once

#include <cstdint>

#include "platform/sstr.h"

extern bool bfile_status;  // the record-file status flag: true = failed / no record

struct bfile {
    path_text name;
    std::int16_t handle = -1;
    std::uint16_t capacity = 0;
    std::uint16_t record_size = 0;
    std::uint16_t buffer_bytes = 0;
    std::uint8_t* buffer = nullptr;
    std::uint16_t first_record = 0;
    std::uint16_t index = 0;
    std::uint16_t count = 0;
    bool dirty = false;
    bool backwards = true;
};

void bfile_open(bfile& f, const char* name, std::uint16_t capacity, std::uint16_t record_size);
void bfile_init(bfile& f, int handle, std::uint16_t capacity, std::uint16_t record_size);
void bfile_seek(bfile& f, std::uint16_t record);
void bfile_read(bfile& f, void* record);
void bfile_write(bfile& f, const void* record);
void bfile_flush(bfile& f);
void bfile_seek_end(bfile& f);
std::uint16_t bfile_position(const bfile& f);
void bfile_close(bfile& f);
// The file under the name was replaced: the old handle is closed, the
// buffer (flushed before) forgotten, and the records read through `handle`.
void bfile_take_handle(bfile& f, int handle);
