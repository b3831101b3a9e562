// Interim definitions: stand-ins that report what is not built yet. The module
// that owns msgbase/conference.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "msgbase/conference.h"

[[gnu::weak]] void conference_init() { interim_missing("conference_init"); }
[[gnu::weak]] void build_conference_cache() { interim_missing("build_conference_cache"); }
[[gnu::weak]] void read_conference_record(std::uint16_t n) { interim_missing("read_conference_record"); }
[[gnu::weak]] conference_state conference;
