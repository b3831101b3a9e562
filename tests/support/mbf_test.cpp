// MBF conversions against GW-BASIC's own MKS$, CVS, MKD$ and CVD, and the
// door's own rules: singles keep 24 mantissa bits (dropped, not rounded),
// doubles are read through their five most significant mantissa bytes, and
// counters out of the 32-bit range read as 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/le.h"
#include "platform/sstr.h"
#include "support/numbers.h"
#include "tests/common/testing.h"

namespace {

// Converts numbers to 4-byte and 8-byte MBF and back, and compares the bytes as hex text so that a
// failure shows them in full. A table file drives the broad comparison in both directions, and
// another test rebuilds that table when the interpreter is present. Further tests pin hand-picked
// values at the edges: lost bits, overflow, truncation, counters and printed text. The last one
// reads a real message base and writes some of its counters back. Hex strings are in storage
// order, with the exponent in the last byte.
const std::string table_path = std::string(ZANDREL_SOURCE_DIR) + "/tests/data/mbf/mbf_table.txt";
const std::string generator_path = std::string(ZANDREL_SOURCE_DIR) + "/tests/data/mbf/generate.py";

// One conversion: for MKS and MKD the bytes are the result of the value, for CVS and CVD the value
// is the result of the bytes.
struct table_row {
    std::string kind;
    double value;
    std::vector<std::uint8_t> bytes;
};

// Turns each pair of digits into one byte, so "00000099" gives 0, 0, 0 and 0x99. An odd digit at
// the end is ignored, and a pair such as "zz" makes stoul throw.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high half of each byte first, in lower case, which the expected strings in the tests
// have to match.
std::string to_hex(const std::uint8_t* b, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// A file that cannot be opened gives an empty list rather than an error, so the caller has to
// check the number of rows.
std::vector<table_row> load_table() {
    std::ifstream in(table_path);
    std::vector<table_row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        table_row r;
        std::string a, b;
        f >> r.kind >> a >> b;
        // MKS and MKD rows list the number and then the bytes. The other kinds list the bytes
        // first, so the two texts are swapped for them.
        bool value_first = r.kind == "MKS" || r.kind == "MKD";
        r.value = std::strtod((value_first ? a : b).c_str(), nullptr);
        r.bytes = from_hex(value_first ? b : a);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(Mbf, MatchesGwBasicTable) {
    std::vector<table_row> rows = load_table();
    // Without this check a missing or cut table would let the loop pass with nothing compared.
    ASSERT_GT(rows.size(), 100u) << table_path;
    for (const table_row& r : rows) {
        SCOPED_TRACE(r.kind + " " + to_hex(r.bytes.data(), r.bytes.size()));
        if (r.kind == "MKS" || r.kind == "CVS") {
            ASSERT_EQ(r.bytes.size(), 4u);
            // Exact comparison is right here, because a double holds every 24-bit mantissa and the
            // whole exponent range of a single.
            EXPECT_EQ(mbf_single_to_real(r.bytes.data()), r.value);
        }
        if (r.kind == "MKS") {
            std::uint8_t out[4];
            real_to_mbf_single(r.value, out);
            EXPECT_EQ(to_hex(out, 4), to_hex(r.bytes.data(), 4)) << r.value;
            // The integer conversions are tried for whole numbers inside the counter range, where
            // the cast to 32 bits keeps the value.
            if (r.value == static_cast<double>(static_cast<std::int64_t>(r.value)) &&
                r.value > -2147483646.0 && r.value < 2147483647.0) {
                long_to_mbf_single(static_cast<std::int32_t>(r.value), out);
                EXPECT_EQ(to_hex(out, 4), to_hex(r.bytes.data(), 4)) << r.value;
                EXPECT_EQ(mbf_single_to_long(r.bytes.data()), static_cast<std::int32_t>(r.value));
            }
        }
        if (r.kind == "MKD") {
            ASSERT_EQ(r.bytes.size(), 8u);
            std::uint8_t out[8];
            real_to_mbf_double(r.value, out);
            EXPECT_EQ(to_hex(out, 8), to_hex(r.bytes.data(), 8)) << r.value;
        }
        if (r.kind == "CVD") {
            ASSERT_EQ(r.bytes.size(), 8u);
            EXPECT_EQ(mbf_double_to_real(r.bytes.data()), r.value);
        }
    }
}

// The committed table is what the interpreter says today: regenerate it and
// compare, when the interpreter is installed.
TEST(Mbf, TableIsWhatGwBasicSays) {
    // The import is tried first, so a machine without the interpreter skips the test instead of
    // failing it.
    if (std::system("/usr/bin/python3 -c 'import pcbasic' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pcbasic is not installed";
    testing_support::temp_dir dir;
    std::string out = dir.file("table.txt");
    // The output goes to a temporary directory, so the committed table stays as it is. The quotes
    // keep paths with blanks in one piece for the shell.
    std::string cmd = "/usr/bin/python3 '" + generator_path + "' '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(testing_support::read_file(out), testing_support::read_file(table_path));
}

TEST(Mbf, SinglesDropTheBitsBelowTwentyFour) {
    // GW-BASIC rounds these; PCBoard's counters are truncated.
    struct { double value; const char* bytes; } cases[] = {
        {16777217.0, "00000099"},   // 2^24 + 1 -> 2^24
        {16777219.0, "01000099"},   // -> 16777218
        {-16777219.0, "01008099"},
        {0.1, "cccc4c7d"},          // GW-BASIC gives cdcc4c7d
        {2.0 / 3.0, "aaaa2a80"},
    };
    for (const auto& c : cases) {
        std::uint8_t out[4];
        real_to_mbf_single(c.value, out);
        EXPECT_EQ(to_hex(out, 4), c.bytes) << c.value;
    }
    std::uint8_t out[4];
    // The integer path loses the same bit as the real one, so the counter comes back one smaller.
    long_to_mbf_single(16777219, out);
    EXPECT_EQ(mbf_single_to_long(out), 16777218);
}

TEST(Mbf, SinglesOutsideTheRealRange) {
    std::uint8_t out[4];
    real_to_mbf_single(1e300, out);  // saturates rather than wrapping the exponent
    // This is the largest single there is. The negative limit differs from it in the sign bit
    // alone.
    EXPECT_EQ(to_hex(out, 4), "ffff7fff");
    real_to_mbf_single(-1e300, out);
    EXPECT_EQ(to_hex(out, 4), "ffffffff");
    real_to_mbf_single(1e-300, out);  // too small: zero
    EXPECT_EQ(to_hex(out, 4), "00000000");
    // NaN has no MBF form and is stored as zero.
    real_to_mbf_single(std::nan(""), out);
    EXPECT_EQ(to_hex(out, 4), "00000000");
}

TEST(Mbf, DoublesAreReadThroughFiveMantissaBytes) {
    // The two ff bytes at the front are the least significant part of the mantissa. Reading
    // ignores them, so the result is exactly 1.0 and not slightly more.
    std::vector<std::uint8_t> one = from_hex("ffff000000000081");
    EXPECT_EQ(mbf_double_to_real(one.data()), 1.0);
    // An exponent byte of 0 means zero, whatever the mantissa holds.
    std::vector<std::uint8_t> zero = from_hex("ffffffffffffff00");
    EXPECT_EQ(mbf_double_to_real(zero.data()), 0.0);
}

TEST(Mbf, ToLongTruncatesAndGuardsTheRange) {
    // 2147483520 is 2^31 - 128, the largest single below 2^31, so singles cannot probe the limit
    // any closer.
    struct { double value; std::int32_t expected; } cases[] = {
        {2.75, 2}, {-2.75, -2}, {0.5, 0}, {-0.5, 0},
        {2147483520.0, 2147483520}, {-2147483520.0, -2147483520},
        {2147483648.0, 0}, {-2147483648.0, 0}, {1e30, 0}, {-1e30, 0},
    };
    for (const auto& c : cases) {
        std::uint8_t s[4];
        real_to_mbf_single(c.value, s);
        EXPECT_EQ(mbf_single_to_long(s), c.expected) << c.value;
    }
    // Doubles hold these integers exactly and show that the range is not symmetric: 2147483647 is
    // accepted, while on the negative side -2147483646 is the last value and -2147483647 already
    // reads as 0.
    struct { double value; std::int32_t expected; } doubles[] = {
        {-2147483646.0, -2147483646}, {-2147483647.0, 0}, {2147483647.0, 2147483647},
        {2147483648.0, 0}, {-7.9, -7}, {1e15, 0},
    };
    for (const auto& c : doubles) {
        std::uint8_t d[8];
        real_to_mbf_double(c.value, d);
        EXPECT_EQ(mbf_double_to_long(d), c.expected) << c.value;
    }
}

TEST(Mbf, CountersAddAsWholeNumbers) {
    // 16777217 needs 25 bits, so adding 1 to 16777216 stores 16777216 again: from there a counter
    // no longer grows by single steps.
    struct { std::int32_t start, addend, expected; } cases[] = {
        {41, 1, 42}, {0, 1, 1}, {-1, 1, 0}, {1000, -1001, -1},
        {16777216, 1, 16777216},  // past 24 bits the added one is dropped
    };
    for (const auto& c : cases) {
        std::uint8_t s[4];
        long_to_mbf_single(c.start, s);
        mbf_single_add(s, c.addend);
        EXPECT_EQ(mbf_single_to_long(s), c.expected) << c.start << " + " << c.addend;
    }
    std::uint8_t s[4] = {1, 2, 3, 4};
    mbf_single_zero(s);
    EXPECT_EQ(to_hex(s, 4), "00000000");
}

TEST(Mbf, Texts) {
    // Text is rounded, with halves going away from zero, so 2.5 prints as 3 although
    // mbf_single_to_long would cut it to 2. A small negative value prints as "0" without a sign.
    struct { double value; const char* text; } singles[] = {
        {0.0, "0"}, {2.5, "3"}, {-2.5, "-3"}, {0.4, "0"}, {-0.4, "0"}, {123456.0, "123456"},
        {-16777215.0, "-16777215"},
    };
    for (const auto& c : singles) {
        std::uint8_t s[4];
        real_to_mbf_single(c.value, s);
        EXPECT_EQ(mbf_single_text(s).str(), c.text) << c.value;
    }
    // The value is divided by 1024 and cut, not rounded: 1023 gives 0k, and 2147483647 gives
    // 2097151k although it is just one byte short of 2097152k.
    struct { double value; const char* text; } kbytes[] = {
        {0.0, "0k"}, {1023.0, "0k"}, {1024.0, "1k"}, {1048576.0, "1024k"}, {2147483647.0, "2097151k"},
    };
    for (const auto& c : kbytes) {
        std::uint8_t d[8];
        real_to_mbf_double(c.value, d);
        EXPECT_EQ(kbytes_text(d).str(), c.text) << c.value;
    }
}

// A message base written by other PCBoard software: the counters of its
// header and the record numbers of its index.
TEST(Mbf, RealMessageBaseFields) {
    const std::string dir = std::string(ZANDREL_SOURCE_DIR) + "/tests/data/real-msgbase/";
    std::string header = testing_support::read_file(dir + "test");
    std::string index = testing_support::read_file(dir + "test.ndx");
    // The sizes are checked first because field() does no bounds check of its own.
    ASSERT_GE(header.size(), 128u) << "fixture " << dir << "test";
    ASSERT_GE(index.size(), 32u) << "fixture " << dir << "test.ndx";
    // Returns a pointer into the string's own bytes, valid as long as that string is alive and
    // unchanged.
    auto field = [](const std::string& bytes, std::size_t at) {
        return reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    };
    EXPECT_EQ(mbf_single_to_long(field(header, 0)), 4);   // high message number
    EXPECT_EQ(mbf_single_to_long(field(header, 4)), 1);   // low message number
    EXPECT_EQ(mbf_single_to_long(field(header, 8)), 4);   // active messages
    EXPECT_EQ(mbf_single_to_real(field(header, 12)), -2147483648.0);
    EXPECT_EQ(mbf_single_to_long(field(header, 12)), 0);  // outside the counter range
    EXPECT_EQ(mbf_single_text(field(header, 0)).str(), "4");
    // The four entries at offsets 0, 4, 8 and 12 hold 2, 4, 6 and 8. The entry after them is zero.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mbf_single_to_long(field(index, 4 * i)), 2 * (i + 1));
    EXPECT_EQ(mbf_single_to_long(field(index, 16)), 0);
    // Written back, the counters are the same bytes.
    std::uint8_t out[4];
    long_to_mbf_single(4, out);
    EXPECT_EQ(to_hex(out, 4), to_hex(field(header, 0), 4));
    // 6 is the third index entry, which is why it is compared with the bytes at offset 8.
    long_to_mbf_single(6, out);
    EXPECT_EQ(to_hex(out, 4), to_hex(field(index, 8), 4));
}
