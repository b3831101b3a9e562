// Text helpers of the door's short strings and heap strings.
#include "support/text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/trace.h"

namespace {

bool is_blank(char c) { return static_cast<std::uint8_t>(c) <= 32; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int clamp_width(int n) { return n < 0 ? 0 : (n > 80 ? 80 : n); }

}  // namespace

void upper_case(sstr& s) {
    for (std::size_t i = 0; i < s.size(); ++i) s.at(i) = upper(s.at(i));
}

void upper_case(path_text& s) {
    for (std::size_t i = 0; i < s.size(); ++i) s.at(i) = upper(s.at(i));
}

sstr upper_cased(std::string_view s) {
    sstr r(s);
    upper_case(r);
    return r;
}

void trim_right(sstr& s) {
    std::size_t n = s.size();
    while (n > 0 && is_blank(s[n - 1])) --n;
    s.truncate(n);
}

void trim_left(sstr& s) {
    std::size_t n = 0;
    while (n < s.size() && is_blank(s[n])) ++n;
    s.erase(0, n);
}

sstr trimmed_right(std::string_view s) {
    sstr r(s);
    trim_right(r);
    return r;
}

sstr pad_right(std::string_view s, int n) {
    std::size_t w = static_cast<std::size_t>(clamp_width(n));
    sstr r(s);
    while (r.size() < w) r += ' ';
    r.truncate(w);
    return r;
}

sstr pad_left(std::string_view s, int n) {
    std::size_t w = static_cast<std::size_t>(clamp_width(n));
    sstr r(s);
    if (r.size() < w) r.insert(0, std::string(w - r.size(), ' '));
    return r;
}

int char_pos(char c, std::string_view s) {
    std::size_t p = s.find(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void replace_all(sstr& s, std::string_view find, std::string_view repl) {
    if (find.empty()) return;
    // Each pass starts again from the beginning; the limit keeps a
    // replacement that contains its own pattern from running forever.
    for (int done = 0; done < 10; ++done) {
        std::size_t p = s.find(find);
        if (p == std::string_view::npos) return;
        std::string t(s.view().substr(0, p));
        t.append(repl);
        t.append(s.view().substr(p + find.size()));
        s = t;
    }
}

bool env_is_on(const char* name) {
    return upper_cased(platform::env(name)) == "ON";
}

// Heap strings

std::string_view heap_string::view() const {
    if (!p) return std::string_view("", 0);  // never a null data pointer
    return std::string_view(p + 1, static_cast<std::uint8_t>(p[0]));
}

void savestr(heap_string& h, std::string_view s) {
    sstr value(s);  // copied first: s may be the old value itself
    freestr(h);
    auto* block = static_cast<char*>(std::malloc(value.size() + 1));
    if (!block) {
        // The heap is short only when an allocation is refused; say which
        // text did not fit before the run-time fault ends the door.
        sstr line("out of heap, savestr: [");
        line += value;
        line += "]";
        trace_line(line);
        platform::raise_runtime_error(platform::RTE_HEAP_OVERFLOW);
    }
    block[0] = static_cast<char>(value.size());
    std::memcpy(block + 1, value.data(), value.size());
    h.p = block;
}

void freestr(heap_string& h) {
    std::free(h.p);
    h.p = nullptr;
}

void appendstr(heap_string& h, std::string_view s) {
    sstr joined(h.view());
    joined += s;
    savestr(h, joined);
}
