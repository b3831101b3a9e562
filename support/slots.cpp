/*
 * Holds the shared slot values; slots_init overwrites them all with defaults.
 */
#include "support/slots.h"

message_slots slots;

void slots_init() { slots = message_slots{}; }
