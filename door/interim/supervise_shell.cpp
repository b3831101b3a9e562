// Interim definitions: stand-ins that report what is not built yet. The module
// that owns the user-record editor replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "supervise/shell.h"

[[gnu::weak]] void edit_user_record(user_record& user, std::uint8_t* extuser_image, std::int16_t editor_level) {
    interim_missing("edit_user_record");
}
