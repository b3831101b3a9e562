// Dates and times from the one clock (two-digit years are the year minus
// 1900, modulo 100), and the door's timed pause.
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
// Waits n milliseconds by the clock of the day, in waits of the platform
// (platform/wait.h) that end at the moment the clock shows the time is up;
// passing midnight ends the wait.
void delay_ms(std::uint32_t n);
