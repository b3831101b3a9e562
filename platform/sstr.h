// Bounded byte strings: the door's short strings, and host paths.
//
// Every text of the door is a CP437 byte string of at most 255 bytes; a host
// path (path_text) is kept whole up to the system's own limit. A field
// declared with a smaller maximum truncates on assignment, so call sites never
// cut strings by hand: assigning or appending to a bstr<N> keeps the first N
// bytes. The bytes are always followed by a NUL so that data() can be handed
// to C functions, but a bstr may also hold NUL bytes of its own (length says
// where it ends).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

template <std::size_t N>
struct bstr {
    static_assert(N >= 1 && N <= 4096, "short strings hold at most 255 bytes, host paths 4096");
    static constexpr std::size_t capacity = N;
    using length_type = std::conditional_t<(N <= 255), std::uint8_t, std::uint16_t>;

    length_type len = 0;
    char buf[N + 1] = {};

    constexpr bstr() = default;
    bstr(std::string_view s) { assign(s); }
    bstr(const char* s) { assign(std::string_view(s)); }
    bstr(const std::string& s) { assign(std::string_view(s)); }
    template <std::size_t M>
    bstr(const bstr<M>& o) { assign(o.view()); }

    bstr& operator=(std::string_view s) { assign(s); return *this; }
    bstr& operator=(const char* s) { assign(std::string_view(s)); return *this; }
    bstr& operator=(const std::string& s) { assign(std::string_view(s)); return *this; }
    template <std::size_t M>
    bstr& operator=(const bstr<M>& o) { assign(o.view()); return *this; }

    void assign(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        if (n) std::memmove(buf, s.data(), n);
        len = static_cast<length_type>(n);
        buf[n] = 0;
    }
    bstr& append(std::string_view s) {
        std::size_t room = N - len;
        std::size_t n = s.size() < room ? s.size() : room;
        if (n) std::memmove(buf + len, s.data(), n);
        len = static_cast<length_type>(len + n);
        buf[len] = 0;
        return *this;
    }
    bstr& append(char c) { return append(std::string_view(&c, 1)); }
    bstr& operator+=(std::string_view s) { return append(s); }
    bstr& operator+=(char c) { return append(c); }
    template <std::size_t M>
    bstr& operator+=(const bstr<M>& o) { return append(o.view()); }

    // Keeps the first n bytes (no effect when the string is shorter).
    void truncate(std::size_t n) {
        if (n < len) { len = static_cast<length_type>(n); buf[n] = 0; }
    }
    void clear() { len = 0; buf[0] = 0; }
    // Removes count bytes starting at pos (0-based), as Pascal's Delete.
    void erase(std::size_t pos, std::size_t count = 1) {
        if (pos >= len) return;
        if (count > len - pos) count = len - pos;
        std::memmove(buf + pos, buf + pos + count, len - pos - count);
        len = static_cast<length_type>(len - count);
        buf[len] = 0;
    }
    // Inserts s before pos (0-based), as Pascal's Insert; the result is cut to N.
    void insert(std::size_t pos, std::string_view s) {
        if (pos > len) pos = len;
        std::string tmp(view().substr(0, pos));
        tmp.append(s);
        tmp.append(view().substr(pos));
        assign(tmp);
    }

    std::size_t size() const { return len; }
    std::size_t length() const { return len; }
    bool empty() const { return len == 0; }
    const char* data() const { return buf; }
    char* data() { return buf; }
    const char* c_str() const { return buf; }
    std::string_view view() const { return std::string_view(buf, len); }
    std::string str() const { return std::string(buf, len); }
    operator std::string_view() const { return view(); }

    // Byte access, 0-based. Reading at or past the end gives 0, as reading the
    // byte after a Pascal string's last character does in the door's buffers.
    char operator[](std::size_t i) const { return i < len ? buf[i] : 0; }
    char& at(std::size_t i) { return buf[i]; }
    std::uint8_t byte(std::size_t i) const { return i < len ? static_cast<std::uint8_t>(buf[i]) : 0; }
    char front() const { return len ? buf[0] : 0; }
    char back() const { return len ? buf[len - 1] : 0; }

    bool starts_with(std::string_view s) const { return view().substr(0, s.size()) == s; }
    // Position (0-based) of the first occurrence, or npos.
    std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
    std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
    bool contains(std::string_view s) const { return view().find(s) != std::string_view::npos; }
};

template <std::size_t N, std::size_t M>
bool operator==(const bstr<N>& a, const bstr<M>& b) { return a.view() == b.view(); }
template <std::size_t N>
bool operator==(const bstr<N>& a, std::string_view b) { return a.view() == b; }
template <std::size_t N>
bool operator==(const bstr<N>& a, const char* b) { return a.view() == std::string_view(b); }

// The general short string of 255 bytes.
using sstr = bstr<255>;

// A host path: the system takes paths of up to PATH_MAX bytes with the NUL
// at the end. A path_text holds one byte more than that, so that a path cut
// on assignment still reads as too long (path_too_long) and is refused with
// its name instead of naming another file.
constexpr std::size_t host_path_max = PATH_MAX - 1;
using path_text = bstr<host_path_max + 1>;
inline bool path_too_long(std::string_view path) { return path.size() > host_path_max; }
