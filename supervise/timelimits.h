// Time limits and event scheduling.
#pragma once

#include <cstdint>

enum event_mode { EVENT_LIMIT, EVENT_DUE };

void timelimits_init();
int minutes_used();
int time_left();
int minutes_until_event();
bool check_event(event_mode mode);
void check_time_limit_exceeded();
void credit_time(std::int32_t seconds);
void show_time_status(bool with_used);
void warn_before_disconnect();
