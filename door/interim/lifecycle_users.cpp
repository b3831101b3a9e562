// Interim definitions: stand-ins that report what is not built yet. The module
// that owns lifecycle/users.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "lifecycle/users.h"

[[gnu::weak]] void users_init() { interim_missing("users_init"); }
[[gnu::weak]] void read_users_record(std::uint16_t number, user_record& record) { interim_missing("read_users_record"); }
[[gnu::weak]] void write_users_record(std::uint16_t number, const user_record& record) { interim_missing("write_users_record"); }
[[gnu::weak]] void find_user_by_name(char* name25, user_record& record) { interim_missing("find_user_by_name"); }
[[gnu::weak]] void load_caller_user() { interim_missing("load_caller_user"); }
[[gnu::weak]] void save_caller_user() { interim_missing("save_caller_user"); }
[[gnu::weak]] std::uint16_t kbytes_left() { interim_missing("kbytes_left"); }
[[gnu::weak]] users_state users;
