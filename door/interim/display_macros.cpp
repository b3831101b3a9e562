// Interim definitions: stand-ins that report what is not built yet. The module
// that owns display/macros.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "display/macros.h"

[[gnu::weak]] void macros_init() { interim_missing("macros_init"); }
[[gnu::weak]] void expand_macros(sstr& text) { interim_missing("expand_macros"); }
[[gnu::weak]] void neutralise_macros(sstr& text) { interim_missing("neutralise_macros"); }
[[gnu::weak]] macro_state macros;
