// Interim definitions: stand-ins that report what is not built yet. The module
// that owns support/bfile.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "support/bfile.h"

[[gnu::weak]] void bfile_open(bfile& f, const char* name, std::uint16_t capacity, std::uint16_t record_size) { interim_missing("bfile_open"); }
[[gnu::weak]] void bfile_init(bfile& f, int handle, std::uint16_t capacity, std::uint16_t record_size) { interim_missing("bfile_init"); }
[[gnu::weak]] void bfile_seek(bfile& f, std::uint16_t record) { interim_missing("bfile_seek"); }
[[gnu::weak]] void bfile_read(bfile& f, void* record) { interim_missing("bfile_read"); }
[[gnu::weak]] void bfile_write(bfile& f, const void* record) { interim_missing("bfile_write"); }
[[gnu::weak]] void bfile_flush(bfile& f) { interim_missing("bfile_flush"); }
[[gnu::weak]] void bfile_seek_end(bfile& f) { interim_missing("bfile_seek_end"); }
[[gnu::weak]] std::uint16_t bfile_position(const bfile& f) { interim_missing("bfile_position"); }
[[gnu::weak]] void bfile_close(bfile& f) { interim_missing("bfile_close"); }
[[gnu::weak]] bool bfile_status;
