// What the editor benchmarks type: prose of short words, so that the lines
// wrap as a caller's do.
#pragma once

#include <cstddef>
#include <string>

namespace typed_text {

// n characters of words.
inline std::string paragraph(std::size_t n) {
    std::string s;
    const char* words[] = {"the ", "door ", "writes ", "messages. ", "callers ", "type ", "quickly "};
    for (int i = 0; s.size() < n; ++i) s += words[i % 7];
    s.resize(n);
    return s;
}

}  // namespace typed_text
