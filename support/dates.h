// Dates and times from the one clock (two-digit years are the year minus
// 1900, modulo 100), and the door's waits, which release the processor.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

sstr date_mmddyy();
sstr date_yymmdd();
sstr time_hhmm();
sstr yymmdd_of(int year, int month, int day);
sstr hhmm_of(int hour, int minute);
sstr yymmdd_to_mmddyy(std::string_view s);
std::int32_t seconds_since_midnight();
std::int32_t ms_since_midnight();
int minutes_since_midnight();
void delay_ms(std::uint32_t n);
// Releases the processor for one bounded poll of the caller line and the
// sysop keyboard.
void give_up_time_slice();
