// Interim definitions: stand-ins that report what is not built yet. The module
// that owns display/display.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "display/display.h"

[[gnu::weak]] void DISPLAY_FILE(std::string_view base_name, int mode) { interim_missing("DISPLAY_FILE"); }
[[gnu::weak]] void show_display_file(std::string_view name) { interim_missing("show_display_file"); }
[[gnu::weak]] void show_help_file(std::string_view name) { interim_missing("show_help_file"); }
[[gnu::weak]] void xlat(std::string_view file_name) { interim_missing("xlat"); }
[[gnu::weak]] void read_and_xlat(std::string_view file_name) { interim_missing("read_and_xlat"); }
[[gnu::weak]] void disp_request(std::string_view name) { interim_missing("disp_request"); }
