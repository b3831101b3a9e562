// Judging what callers on several machines were told against the base the
// brick holds: every message told stored is there once, under its number,
// numbers dense, index and headers consistent, pcbdump agreeing.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/comment_caller.h"
#include "tests/msgbase/base_check.h"
#include "tests/msgbase/base_layout.h"

namespace cluster_testing {

const std::string told_stored = "Comment Left: Main Board # ";
const std::string told_not_saved = "Your text is kept";

// The number a caller was told its comment went under, or -1.
inline long told_number(const std::string& received) {
    std::size_t at = received.find(told_stored);
    if (at == std::string::npos) return -1;
    return std::strtol(received.c_str() + at + told_stored.size(), nullptr, 10);
}

struct told {
    std::string subject;
    std::string received;
};

// What the callers were told against what the base holds. `before_high` is
// the high number before the calls. Returns how many were told stored.
inline int judge_base(const std::string& message_file, std::int64_t before_high, const std::vector<told>& callers) {
    EXPECT_EQ(base_check::problems(message_file), "");
    layout::base b = layout::read_base(message_file, message_file + ".NDX");
    EXPECT_EQ(b.lock, "      ");
    std::map<std::int64_t, std::string> held;  // number -> subject
    for (std::int64_t n = b.low; n <= b.high; ++n) {
        std::size_t k = std::size_t(n - b.low);
        if (k >= b.index.size() || b.index[k] <= 0) {
            // Dense: every number the base has given out since is there.
            if (n > before_high) ADD_FAILURE() << "message " << n << " is not in the index";
            continue;
        }
        layout::message m = layout::read_message(message_file, b.index[k] - 1);
        EXPECT_EQ(m.number, n);
        held[n] = m.subject;
    }
    int stored = 0;
    std::set<long> numbers;
    std::multiset<std::string> subjects;
    for (const auto& [n, s] : held)
        if (n > before_high) subjects.insert(s);
    for (const auto& c : callers) {
        SCOPED_TRACE(c.subject);
        long n = told_number(c.received);
        int times = call_testing::count_of(c.received, told_stored);
        EXPECT_LE(times, 1);
        if (n < 0) {
            // Not told stored: told it was not saved, and then it is in the
            // base at most once.
            EXPECT_NE(c.received.find(told_not_saved), std::string::npos) << c.received.substr(c.received.size() > 2000 ? c.received.size() - 2000 : 0);
            EXPECT_LE(subjects.count(c.subject), 1u);
            continue;
        }
        ++stored;
        EXPECT_TRUE(numbers.insert(n).second) << "number " << n << " told twice";
        EXPECT_EQ(held.count(n) ? held[n] : std::string("(no message)"), c.subject) << "told #" << n;
        EXPECT_EQ(subjects.count(c.subject), 1u);
    }
    // Every number past the old high is a message some caller left.
    EXPECT_EQ(std::int64_t(subjects.size()), b.high - before_high);
    std::string dump;
    EXPECT_EQ(base_check::pcbdump(message_file, dump), 0) << dump;
    for (long n : numbers) EXPECT_NE(dump.find("message " + std::to_string(n) + " ("), std::string::npos) << n;
    EXPECT_EQ(dump.find("past the high number"), std::string::npos) << dump;
    return stored;
}

}  // namespace cluster_testing
