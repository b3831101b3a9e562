// Interim definitions: stand-ins that report what is not built yet. The module
// that owns support/files.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "support/files.h"

// Supplies link-time fallbacks for handle-based file calls, record and text-stream helpers, memory
// requests and timing. The functions do not build on one another here: dos_read_exact does not
// reach dos_read, for instance, so interim_missing is given the name of the function that was
// actually called. The names are hand-written strings that the compiler does not check, so a
// rename has to change both the function and its string. The files object at the end is the one
// piece of state, and no body here reads or writes it.
[[gnu::weak]] void files_init() { interim_missing("files_init"); }
[[gnu::weak]] int dos_open(const char* name, int access) { interim_missing("dos_open"); }
[[gnu::weak]] int dos_create(const char* name) { interim_missing("dos_create"); }
// The count is 16 bits wide and the result 32 bits signed, so any count up to 65,535 fits in the
// result. A 16-bit signed result would stop at 32,767.
[[gnu::weak]] std::int32_t dos_read(int handle, void* buffer, std::uint16_t count) { interim_missing("dos_read"); }
[[gnu::weak]] void dos_write(int handle, const void* buffer, std::uint16_t count) { interim_missing("dos_write"); }
[[gnu::weak]] std::int32_t dos_write_count(int handle, const void* buffer, std::uint16_t count) { interim_missing("dos_write_count"); }
[[gnu::weak]] bool dos_lseek(int handle, std::int32_t offset, int method) { interim_missing("dos_lseek"); }
// A body that multiplies record by record_size must widen them first. Both promote to int, and
// 65,535 times 65,535 is 4,294,836,225, beyond a 32-bit int and also beyond the signed offset that
// dos_lseek takes.
[[gnu::weak]] bool dos_rseek(int handle, std::uint16_t record, std::uint16_t record_size, int method) { interim_missing("dos_rseek"); }
[[gnu::weak]] std::uint32_t dos_seek_result() { interim_missing("dos_seek_result"); }
[[gnu::weak]] void dos_close(int handle) { interim_missing("dos_close"); }
[[gnu::weak]] void dos_unlink(const char* name) { interim_missing("dos_unlink"); }
[[gnu::weak]] bool dos_exists(const char* name) { interim_missing("dos_exists"); }
[[gnu::weak]] void dos_create_empty(const char* name) { interim_missing("dos_create_empty"); }
[[gnu::weak]] void dos_seek_text_end(int handle) { interim_missing("dos_seek_text_end"); }
[[gnu::weak]] bool dos_rename(const char* from, const char* to) { interim_missing("dos_rename"); }
[[gnu::weak]] void report_dos_error(dos_operation op, std::uint16_t code) { interim_missing("report_dos_error"); }
[[gnu::weak]] int dos_open_or_fail(const char* name, int access, int code) { interim_missing("dos_open_or_fail"); }
[[gnu::weak]] void dos_read_exact(int handle, void* buffer, std::uint16_t count) { interim_missing("dos_read_exact"); }
[[gnu::weak]] void dos_write_exact(int handle, const void* buffer, std::uint16_t count) { interim_missing("dos_write_exact"); }
[[gnu::weak]] void read_file_record(const char* name, std::uint16_t record, void* buffer, std::uint16_t record_size) { interim_missing("read_file_record"); }
[[gnu::weak]] void write_handle_record(int handle, std::uint16_t record, const void* buffer, std::uint16_t record_size) { interim_missing("write_handle_record"); }
[[gnu::weak]] void write_file_record(const char* name, std::uint16_t record, const void* buffer, std::uint16_t record_size) { interim_missing("write_file_record"); }
// The pointer is taken by reference so that a body can change the caller's own variable, as in
// dos_freemem. That variable must be declared void*; a char* one will not bind to void*&.
[[gnu::weak]] void dos_getmem(void*& block, std::uint32_t size) { interim_missing("dos_getmem"); }
[[gnu::weak]] void dos_freemem(void*& block) { interim_missing("dos_freemem"); }
[[gnu::weak]] std::uint32_t dos_maxavail() { interim_missing("dos_maxavail"); }
[[gnu::weak]] std::uint32_t bios_milliseconds() { interim_missing("bios_milliseconds"); }
[[gnu::weak]] void wait_milliseconds(std::uint32_t n) { interim_missing("wait_milliseconds"); }
[[gnu::weak]] void assign_text_file(text_stream& s, const char* name) { interim_missing("assign_text_file"); }
[[gnu::weak]] std::uint16_t text_reset(text_stream& s) { interim_missing("text_reset"); }
[[gnu::weak]] std::uint16_t text_rewrite(text_stream& s) { interim_missing("text_rewrite"); }
[[gnu::weak]] std::uint16_t text_append(text_stream& s) { interim_missing("text_append"); }
[[gnu::weak]] void text_close(text_stream& s) { interim_missing("text_close"); }
[[gnu::weak]] void text_write(text_stream& s, std::string_view bytes) { interim_missing("text_write"); }
[[gnu::weak]] void text_write_line(text_stream& s, std::string_view line) { interim_missing("text_write_line"); }
[[gnu::weak]] bool text_read_line(text_stream& s, sstr& line, std::size_t limit) { interim_missing("text_read_line"); }
[[gnu::weak]] bool text_eof(text_stream& s) { interim_missing("text_eof"); }
[[gnu::weak]] void read_text_line(text_stream& s, sstr& line, std::size_t limit) { interim_missing("read_text_line"); }
// Unlike the functions, this is a usable object: it has static storage, is zeroed before any
// constructor runs, and reading it does not go through interim_missing. A strong definition of the
// same name takes its place, and references then resolve to that single object.
[[gnu::weak]] file_layer_state files;
