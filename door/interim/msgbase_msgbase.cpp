// Interim definitions: stand-ins that report what is not built yet. The module
// that owns msgbase/msgbase.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "msgbase/msgbase.h"

[[gnu::weak]] void msgbase_init() { interim_missing("msgbase_init"); }
[[gnu::weak]] msgbase_state msgbase;
