// Interim definitions: stand-ins that report what is not built yet. The module
// that owns platform/dos.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "platform/dos.h"

namespace platform {

// Lets callers of the DOS-style file, directory, memory, environment and program functions link
// while no stronger body is present. Each definition is weak, so a strong one with the same
// signature wins at link time without a duplicate-symbol error; one whose parameter types differ
// is a separate overload and displaces nothing. Each body hands its own qualified name to
// interim_missing and uses none of its arguments, so err and the other output references are not
// written here.
[[gnu::weak]] bool resolve_name(const std::string& dos_name, std::string& host_path,
                  std::uint16_t& err, bool for_create) { interim_missing("platform::resolve_name"); }
// There is no return statement here or in the other value-returning bodies, so they depend on
// interim_missing not coming back: running off the end of a non-void function is undefined
// behaviour, not a zero result.
[[gnu::weak]] int file_open(const std::string& name, int access, std::uint16_t& err) { interim_missing("platform::file_open"); }
[[gnu::weak]] int file_create(const std::string& name, std::uint16_t& err) { interim_missing("platform::file_create"); }
[[gnu::weak]] std::int32_t file_read(int handle, void* buf, std::uint32_t count, std::uint16_t& err) { interim_missing("platform::file_read"); }
[[gnu::weak]] std::int32_t file_write(int handle, const void* buf, std::uint32_t count, std::uint16_t& err) { interim_missing("platform::file_write"); }
[[gnu::weak]] bool file_seek(int handle, std::int32_t offset, int method, std::uint32_t& new_pos, std::uint16_t& err) { interim_missing("platform::file_seek"); }
[[gnu::weak]] void file_close(int handle) { interim_missing("platform::file_close"); }
[[gnu::weak]] bool file_delete(const std::string& name, std::uint16_t& err) { interim_missing("platform::file_delete"); }
[[gnu::weak]] bool file_rename(const std::string& from, const std::string& to, std::uint16_t& err) { interim_missing("platform::file_rename"); }
[[gnu::weak]] bool find_first(const std::string& name, find_result& out) { interim_missing("platform::find_first"); }
[[gnu::weak]] std::string current_directory() { interim_missing("platform::current_directory"); }
[[gnu::weak]] bool change_directory(const std::string& dos_dir, std::uint16_t& err) { interim_missing("platform::change_directory"); }
// The result is a reference, so a replacing body has to return a string that outlives the call; a
// local one would dangle.
[[gnu::weak]] const std::string& start_directory() { interim_missing("platform::start_directory"); }
[[gnu::weak]] void* dos_alloc(std::uint32_t bytes) { interim_missing("platform::dos_alloc"); }
[[gnu::weak]] void dos_free(void* block) { interim_missing("platform::dos_free"); }
[[gnu::weak]] std::uint32_t dos_largest_free() { interim_missing("platform::dos_largest_free"); }
[[gnu::weak]] void dos_memory_reset() { interim_missing("platform::dos_memory_reset"); }
[[gnu::weak]] std::string env(const char* name) { interim_missing("platform::env"); }
[[gnu::weak]] bool env_set(const char* name) { interim_missing("platform::env_set"); }
[[gnu::weak]] bool run_program(const std::string& program) { interim_missing("platform::run_program"); }

}  // namespace platform
