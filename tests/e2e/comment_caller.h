// The caller of a whole comment call of the door binary, answering each
// prompt as it comes; several of them can be driven at once, one step each.
#pragma once

#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/call_harness.h"

namespace call_testing {

// The call's clock: five minutes after a logon at 12:00 (pcbgen's --logon
// 12:00), fifty times as fast, so that the hang-up's waits pass quickly.
constexpr const char* brisk = "@2026-12-22 12:05:00 x50";

// A faketime setting that starts at this moment's local date and time (a
// caller generated without --logon logged on now), sped up by `speed`.
inline std::string faked_from_now(int speed) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "@%Y-%m-%d %H:%M:%S", &tm);
    return std::string(text) + " x" + std::to_string(speed);
}

inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The caller of a comment call: answers each prompt as it comes, the
// display file's "More:" with Enter; at the message entry prompt the answers
// of `entry` in turn (S)ave, and again when it could not be saved, then
// A)bort). step() reads what has come and answers it; false once the door
// has let go of the line.
struct comment_caller {
    remote_call& call;
    std::string subject;
    std::vector<std::string> entry;
    std::size_t at = 0, entries = 0;
    bool typed_text = false;
    // While set, the caller stops at the message entry prompt (waiting tells
    // it is there), so that several callers can press S together.
    bool held = false, waiting = false;

    comment_caller(remote_call& c, const std::string& subj = "Fault walk",
                   std::vector<std::string> answers = {"S\r", "S\r", "A\r"})
        : call(c), subject(subj), entry(std::move(answers)) {}

    bool step(int wait_ms = 50) {
        if (!call.read_some(wait_ms)) return false;
        const std::pair<const char*, std::string> prompts[] = {
            {"More:", "\r"},           {"Subject:", subject + "\r"},   {"Use Visual Editor:?", "N\r"},
            {"1: ", "first line\r"},   {"2: ", "second line\r"},       {"3: ", "\r"},
            {"Abort message entry:", "Y\r"}, {"Message Entry Command? ", ""},
        };
        for (;;) {
            std::size_t best = std::string::npos;
            const std::pair<const char*, std::string>* hit = nullptr;
            for (const auto& p : prompts) {
                std::size_t f = call.received.find(p.first, at);
                if (f < best) best = f, hit = &p;
            }
            if (!hit) return true;
            waiting = held && std::string(hit->first) == "Message Entry Command? ";
            if (waiting) return true;
            std::string answer = hit->second;
            if (std::string(hit->first) == "Message Entry Command? ")
                answer = entries < entry.size() ? entry[entries++] : "A\r";
            if (std::string(hit->first) == "1: ") typed_text = true;
            at = best + std::strlen(hit->first);
            call.types(answer);
        }
    }
};

// Drives one comment call to its end (or 30 seconds); true once the caller
// typed a line of text.
inline bool caller_leaves_comment(remote_call& call, const std::vector<std::string>& entry = {"S\r", "S\r", "A\r"}) {
    comment_caller caller(call, "Fault walk", entry);
    double until = call_testing::wall_seconds() + 30;
    while (call_testing::wall_seconds() < until && caller.step()) {
    }
    return caller.typed_text;
}

}  // namespace call_testing
