// Interim definitions: stand-ins that report what is not built yet. The module
// that owns lifecycle/hostcfg.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "lifecycle/hostcfg.h"

[[gnu::weak]] void hostcfg_init() { interim_missing("hostcfg_init"); }
[[gnu::weak]] void read_host_config() { interim_missing("read_host_config"); }
[[gnu::weak]] host_config hostcfg;
