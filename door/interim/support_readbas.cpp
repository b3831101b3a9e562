// Interim definitions: stand-ins that report what is not built yet. The module
// that owns support/readbas.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "support/readbas.h"

[[gnu::weak]] void openfile(const char* name) { interim_missing("openfile"); }
[[gnu::weak]] bool readbas_eof() { interim_missing("readbas_eof"); }
[[gnu::weak]] void readbas_close() { interim_missing("readbas_close"); }
[[gnu::weak]] sstr get_text(int n) { interim_missing("get_text"); }
[[gnu::weak]] sstr get_trimmed_text(int n) { interim_missing("get_trimmed_text"); }
[[gnu::weak]] bool get_boolean() { interim_missing("get_boolean"); }
[[gnu::weak]] std::int16_t get_integer() { interim_missing("get_integer"); }
[[gnu::weak]] void get_stored_text(heap_string& h) { interim_missing("get_stored_text"); }
[[gnu::weak]] void skip_line() { interim_missing("skip_line"); }
[[gnu::weak]] void skip_lines(int n) { interim_missing("skip_lines"); }
[[gnu::weak]] sstr get_token(int max) { interim_missing("get_token"); }
[[gnu::weak]] sstr get_path_token() { interim_missing("get_path_token"); }
[[gnu::weak]] std::int32_t get_integer_token() { interim_missing("get_integer_token"); }
[[gnu::weak]] readbas_state readbas;
