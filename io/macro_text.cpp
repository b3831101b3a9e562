#include "io/macro_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace macro_text {

namespace {

struct name_bucket {
    std::uint8_t count = 0;
    std::uint8_t entry[8] = {};
};

constexpr int bucket_of(char first, char second) {
    return (first == '@' ? 256 : 0) + static_cast<std::uint8_t>(second);
}

constexpr auto name_buckets = [] {
    std::array<name_bucket, 512> t{};
    for (int i = 0; i < macro_count; ++i) {
        name_bucket& b = t[bucket_of(macro_names[i][0], macro_names[i][1])];
        if (b.count == 8) throw "macro bucket overflow";
        b.entry[b.count++] = static_cast<std::uint8_t>(i);
    }
    return t;
}();

// The '$' and '@' in [at, at + n) of a work text's buffer.
int marks_in(const char* at, std::size_t n) {
    int count = 0;
#if defined(__SSE2__)
    // The buffer has room for 16 bytes read after the text's end.
    const __m128i dollar = _mm_set1_epi8('$'), mark_at = _mm_set1_epi8('@');
    for (std::size_t k = 0; k < n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(v, mark_at))));
        if (n - k < 16) m &= (1u << (n - k)) - 1;
        for (; m; m &= m - 1) ++count;  // few: no popcount instruction needed
    }
#else
    for (std::size_t k = 0; k < n; ++k) count += at[k] == '$' || at[k] == '@';
#endif
    return count;
}

// The first occurrence of the name in t at or after `from`, or npos. With
// SSE2 its first byte is looked for 16 bytes at a time and the name compared
// as two masked words (only where it fits before the end of the text).
std::size_t find_in(const work_text& t, const name_pattern& n, std::size_t from) {
#if defined(__SSE2__)
    const std::size_t size = n.name.size();
    const std::size_t last = t.len < size ? 0 : t.len - size + 1;  // the starts where it fits
    const __m128i first = _mm_set1_epi8(n.name.front());
    for (std::size_t base = from; base < last; base += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.buf + base));
        for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, first))); m; m &= m - 1) {
            const std::size_t p = base + std::countr_zero(m);
            if (p >= last) return std::string_view::npos;
            std::uint64_t w[2];
            std::memcpy(w, t.buf + p, 16);
            if ((w[0] & n.words.mask[0]) == n.words.word[0] && (w[1] & n.words.mask[1]) == n.words.word[1]) return p;
        }
    }
    return std::string_view::npos;
#else
    return t.find(n.name, from);
#endif
}

// No name begins with another, so at most one name starts at a mark.
constexpr bool no_name_begins_another = [] {
    for (int i = 0; i < macro_count; ++i)
        for (int j = 0; j < macro_count; ++j)
            if (i != j && macro_names[j].starts_with(macro_names[i])) return false;
    return true;
}();
static_assert(no_name_begins_another);

// The name at the mark at p, if any.
inline void names_at(const work_text& t, std::size_t p, name_set& set) {
    const name_bucket& b = name_buckets[bucket_of(t.buf[p], t.buf[p + 1])];
    if (b.count == 0) return;
    std::uint64_t w[2];
    std::memcpy(w, t.buf + p, 16);
    for (int j = 0; j < b.count; ++j) {
        const int i = b.entry[j];
        const name_entry& e = name_entries[i];
        if ((w[0] & e.mask[0]) != e.word[0] || (w[1] & e.mask[1]) != e.word[1]) continue;
        if (!set.has(i)) set.add(i, p);
        return;
    }
}

// splice(), inlined into the replacement step.
[[gnu::always_inline]] inline bool splice_in(work_text& buf, std::size_t pos, std::size_t n, std::string_view v) {
    const std::size_t cap = work_text::capacity;
    std::size_t tail = buf.len - pos - n;
    std::size_t vn = v.size() < cap - pos ? v.size() : cap - pos;
    std::size_t tn = tail < cap - pos - vn ? tail : cap - pos - vn;
    std::memmove(buf.buf + pos + vn, buf.buf + pos + n, tn);
    std::memcpy(buf.buf + pos, v.data(), vn);
    buf.len = pos + vn + tn;
    buf.marks = -1;
    buf.zero_tail();
    return vn < v.size() || tn < tail;
}

}  // namespace

void find_names(work_text& t, name_set& set) {
    set.bits[0] = set.bits[1] = 0;
    int count = 0;
#if defined(__SSE2__)
    // 16 bytes at a time: the zero bytes after the text hold no mark.
    const __m128i dollar = _mm_set1_epi8('$'), at = _mm_set1_epi8('@');
    for (std::size_t base = 0; base < t.len; base += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.buf + base));
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(v, at))));
        for (; m; m &= m - 1) {
            ++count;
            names_at(t, base + std::countr_zero(m), set);
        }
    }
#else
    for (std::size_t p = 0; p < t.len; ++p)
        if (t.buf[p] == '$' || t.buf[p] == '@') {
            ++count;
            names_at(t, p, set);
        }
#endif
    t.marks = count;
}

bool splice(work_text& t, std::size_t pos, std::size_t n, std::string_view v) { return splice_in(t, pos, n, v); }

void replace_text(work_text& t, const name_pattern& n, std::string_view v, std::size_t from, bool found) {
    const std::size_t size = n.name.size();
    int value_marks = -1;  // counted where the value was put in first
    // A text without marks holds no name.
    for (int pass = 0; pass < 10 && t.marks != 0; ++pass) {
        std::size_t pos = pass == 0 && found ? from : find_in(t, n, from);
        if (pos == std::string_view::npos) return;
        const int marks = t.marks;
        if (!splice_in(t, pos, size, v) && marks >= 0) {
            if (value_marks < 0) value_marks = marks_in(t.buf + pos, v.size());
            t.marks = marks - n.words.marks + value_marks;
        }
        from = pos + 1 > size ? pos + 1 - size : 0;
    }
}

}  // namespace macro_text
