// Interim definitions: until the registration module lands the caller's
// table stays all zero and nothing is written back. Delete this file when
// msgbase/registration.cpp defines these.
#include "msgbase/registration.h"

[[gnu::weak]] void load_caller_registration() {}
[[gnu::weak]] void save_caller_registration() {}
