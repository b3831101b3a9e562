// Time limits and event scheduling.
#pragma once

#include <cstdint>

enum event_mode { EVENT_LIMIT, EVENT_DUE };

struct timelimits_state {
    bool event_announcement_due = true;  // the cut-back is told once per run
    bool checking_time_limit = false;    // re-entry guards: these produce output,
    bool crediting_time = false;         // and output polls the keys that call them
    int last_warning_minutes = -32768;   // time left when the disconnect warning was last shown
};
extern timelimits_state timelimits;

void timelimits_init();
int minutes_used();
int time_left();
int minutes_until_event();
bool check_event(event_mode mode);
void check_time_limit_exceeded();
void credit_time(std::int32_t seconds);
void warn_before_disconnect();
