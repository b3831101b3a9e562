// Interim definitions: stand-ins that report what is not built yet. The module
// that owns lifecycle/exchange.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "lifecycle/exchange.h"

[[gnu::weak]] void exchange_init() { interim_missing("exchange_init"); }
[[gnu::weak]] void read_exchange_record() { interim_missing("read_exchange_record"); }
[[gnu::weak]] void write_exchange_record() { interim_missing("write_exchange_record"); }
[[gnu::weak]] void blank_exchange_caller() { interim_missing("blank_exchange_caller"); }
[[gnu::weak]] exchange_state exchange;
