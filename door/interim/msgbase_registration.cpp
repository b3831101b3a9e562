// Interim definitions: stand-ins that report what is not built yet. The module
// that owns msgbase/registration.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "msgbase/registration.h"

[[gnu::weak]] void registration_init() { interim_missing("registration_init"); }
[[gnu::weak]] registration_state registration;
