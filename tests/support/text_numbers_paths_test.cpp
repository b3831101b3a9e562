// Text, number, name and bit-set helpers, and heap strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/sstr.h"
#include "support/bits.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"

TEST(Text, CaseAndTrimming) {
    sstr s("abc xyz \x81\xE9 09!");
    upper_case(s);
    EXPECT_EQ(s.str(), "ABC XYZ \x81\xE9 09!");  // CP437 letters stay as they are
    EXPECT_EQ(upper_cased("mixed Case").str(), "MIXED CASE");

    // The length is passed because the text ends in a NUL, where a plain C string would stop.
    // Trimming takes control codes as well as blanks, so \x1F and \x00 go from the right and \x01
    // and the tab from the left.
    sstr t(std::string("\x01 \t text \x20\x1F\x00", 12));
    trim_right(t);
    EXPECT_EQ(t.str(), "\x01 \t text");
    trim_left(t);
    EXPECT_EQ(t.str(), "text");
    EXPECT_EQ(trimmed_right("keep \xFF  ").str(), "keep \xFF");  // 255 is not a blank
    sstr blank("   ");
    trim_right(blank);
    EXPECT_TRUE(blank.empty());
}

TEST(Text, Padding) {
    // The two differ when the text is wider than the field: pad_right cuts "ABCDEF" to "ABCD",
    // while pad_left returns it whole. For a width of zero or less, pad_right gives an empty text
    // and pad_left the text unchanged.
    struct { const char* in; int n; const char* right; const char* left; } cases[] = {
        {"ABCDEF", 4, "ABCD", "ABCDEF"},
        {"AB", 4, "AB  ", "  AB"},
        {"", 3, "   ", "   "},
        {"AB", 0, "", "AB"},
        {"AB", -5, "", "AB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pad_right(c.in, c.n).str(), c.right) << c.in << " " << c.n;
        EXPECT_EQ(pad_left(c.in, c.n).str(), c.left) << c.in << " " << c.n;
    }
    EXPECT_EQ(pad_right("X", 200).size(), 80u);  // widths stop at 80 columns
    EXPECT_EQ(pad_left("X", 200).size(), 80u);
}

TEST(Text, CharPosAndReplace) {
    // Positions count from 1 and the first match wins, which leaves 0 free to mean not found.
    EXPECT_EQ(char_pos('C', "ABCABC"), 3);
    EXPECT_EQ(char_pos('Z', "ABC"), 0);
    EXPECT_EQ(char_pos('A', ""), 0);

    // Replaced text is searched again, which is why a single "A" can be replaced ten times. Each
    // round adds one letter, so 1 + 10 = 11 come out; without the limit this case would never end.
    struct { const char* in; const char* find; const char* repl; const char* out; } cases[] = {
        {"A", "A", "AA", "AAAAAAAAAAA"},          // stops after 10 replacements
        {"one two one", "one", "1", "1 two 1"},
        {"aaa", "a", "", ""},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},                  // an empty pattern changes nothing
        {"$NAME$ and $NAME$", "$NAME$", "JO", "JO and JO"},
    };
    for (const auto& c : cases) {
        sstr s(c.in);
        replace_all(s, c.find, c.repl);
        EXPECT_EQ(s.str(), c.out) << c.in;
    }
    sstr big(std::string(200, 'x'));
    replace_all(big, "x", "yy");  // cut to 255, never beyond
    // The limit of ten replacements decides this size: ten of the 200 letters are doubled, giving
    // 200 + 10, so the 255 bound is not reached here.
    EXPECT_EQ(big.size(), 210u);
}

TEST(Numbers, ValueOfDigits) {
    // Characters that are not digits are skipped wherever they stand, so "12ab3" reads as 123,
    // while a leading minus still counts. A value beyond 32 signed bits gives 0 instead of
    // wrapping; leading zeros do not count towards that limit.
    struct { const char* in; std::int32_t value; } cases[] = {
        {"1,234", 1234}, {"12:34", 1234}, {"-56", 56}, {"12ab3", 123}, {"", 0}, {"none", 0},
        {"007", 7}, {"2147483647", 2147483647}, {"2147483648", 0}, {"99999999999", 0},
        {"0000000000000000042", 42},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of_digits(c.in), c.value) << c.in;
    // The 16-bit forms do wrap, unlike the 32-bit one: 65535 becomes -1 when signed, and 65537 -
    // 65536 leaves 1.
    EXPECT_EQ(value_of_digits16("65535"), -1);
    EXPECT_EQ(value_of_digits16("32767"), 32767);
    EXPECT_EQ(value_of_digits16("65537"), 1);
    EXPECT_EQ(value_of_digits_u16("65535"), 65535);
    EXPECT_EQ(value_of_digits_u16("65536"), 0);
}

TEST(Numbers, Texts) {
    EXPECT_EQ(int_text(-32768).str(), "-32768");
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only after the literal had its type.
    EXPECT_EQ(long_text(-2147483647 - 1).str(), "-2147483648");
    EXPECT_EQ(word_text(65535).str(), "65535");
    struct { std::uint16_t n; const char* hex; } hex_cases[] = {{0, "0000"}, {0xABCD, "ABCD"}, {0x00F1, "00F1"}};
    for (const auto& c : hex_cases) EXPECT_EQ(hex4(c.n).str(), c.hex);
    // Only the last two digits are kept, so a year count of 126 shows as 26. A negative number
    // wraps round the hundred: -1 gives 99.
    struct { int n; const char* text; } two[] = {{7, "07"}, {100, "00"}, {2000 - 1900, "00"}, {99, "99"},
                                                 {126, "26"}, {0, "00"}, {-1, "99"}};
    for (const auto& c : two) EXPECT_EQ(two_digits(c.n).str(), c.text) << c.n;
}

TEST(Numbers, InsertCommas) {
    // Groups are counted from the last digit, not from the end of the text, so a trailing k does
    // not shift the commas: "1234k" becomes "1,234k". A minus sign is no digit either, so "-100"
    // gets no comma after it.
    struct { const char* in; const char* out; } cases[] = {
        {"999", "999"}, {"1000", "1,000"}, {"1234567", "1,234,567"}, {"1234567k", "1,234,567k"},
        {"123k", "123k"}, {"1234k", "1,234k"}, {"", ""}, {"k", "k"}, {"-1000", "-1,000"},
        {"-100", "-100"}, {"100000", "100,000"},
    };
    for (const auto& c : cases) EXPECT_EQ(insert_commas(c.in).str(), c.out) << c.in;
}

TEST(Names, FileNamePart) {
    // The name is cut only when it opens with a slash or with a drive letter and colon. Either
    // kind of slash then separates the parts.
    struct { const char* in; const char* out; } cases[] = {
        {"C:/PCB/GEN/BLT.TXT", "BLT.TXT"},
        {"C:\\PCB\\GEN\\BLT.TXT", "BLT.TXT"},
        {"C:FILE.TXT", "FILE.TXT"},
        {"\\PCB\\MAIN.DAT", "MAIN.DAT"},
        {"/srv/bbs/main.dat", "main.dat"},
        {"DOORS\\ZANDREL.CFG", "DOORS\\ZANDREL.CFG"},  // relative: unchanged
        {"DOORS/ZANDREL.CFG", "DOORS/ZANDREL.CFG"},
        {"AB", "AB"},
        {"1:X", "1:X"},                                // first character not above '@'
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name_part(c.in).str(), c.out) << c.in;
}

TEST(Names, DirectoryPart) {
    // The separator before the name is dropped, so a root is not kept: "C:\\BLT.TXT" and
    // "C:BLT.TXT" both give "C:", and "\\BLT.TXT" gives the same empty text as a bare name.
    struct { const char* in; const char* out; } cases[] = {
        {"C:\\PCB\\GEN\\BLT.TXT", "C:\\PCB\\GEN"}, {"C:\\BLT.TXT", "C:"}, {"C:BLT.TXT", "C:"},
        {"\\BLT.TXT", ""}, {"BLT.TXT", ""}, {"/srv/bbs/BLT.TXT", "/srv/bbs"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(directory_part(c.in).str(), c.out) << c.in;
}

TEST(Names, Joining) {
    // A backslash is added unless the directory already ends in a slash of either kind. An empty
    // directory therefore yields a name in the root, not a relative one.
    struct { const char* dir; const char* name; const char* out; } cases[] = {
        {"c:\\pcb", "main.dat", "C:\\PCB\\MAIN.DAT"},
        {"C:\\PCB\\", "MAIN.DAT", "C:\\PCB\\MAIN.DAT"},
        {"/srv/bbs/", "users", "/SRV/BBS/USERS"},
        {"", "users", "\\USERS"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_join(c.dir, c.name).str(), c.out) << c.dir;
    // Host paths are kept whole (DOS kept 50 characters), up to the
    // system's limit; one longer still reads as too long, never as another
    // name.
    std::string long_dir(200, 'd');
    EXPECT_EQ(path_join(long_dir, "name.txt").str(), std::string(200, 'D') + "\\NAME.TXT");
    EXPECT_EQ(path_concat("c:\\pcb\\", "main", ".dat").str(), "C:\\PCB\\MAIN.DAT");
    // path_concat puts no separator between its parts: 40 + 10 + 4 = 54, which also passes the old
    // 50 characters.
    EXPECT_EQ(path_concat(std::string(40, 'a'), "bbbbbbbbbb", ".ccc").size(), 54u);
    // The separator and the one-letter name bring this to exactly host_path_max, which is still
    // allowed. The next case is five characters over.
    EXPECT_FALSE(path_too_long(path_join(std::string(host_path_max - 2, 'd'), "n").view()));
    EXPECT_TRUE(path_too_long(path_join(std::string(host_path_max, 'd'), "name").view()));
}

TEST(Names, WildcardMatch) {
    // A star inside a pattern may stand for nothing, as in "A*B" against "AB", but a final one may
    // not. "*.*" is the exception and matches even an empty name. Because a name is cut to 12
    // characters, a pattern of 13 plain letters cannot match even itself.
    struct { const char* pattern; const char* name; bool match; } cases[] = {
        {"A?C", "ABC", true},
        {"A?C", "AB", false},
        {"AB*", "ABCDEF.TXT", true},
        {"AB*", "AB", false},          // a final star needs one character
        {"A*B", "AB", true},
        {"A*B", "AXXB", true},
        {"A*B", "AXXBC", false},
        {"a?c", "abc", false},         // names are upper-cased, patterns are not
        {"*.*", "anything", true},
        {"*.*", "", true},
        {"*.", "README", true},
        {"*.", "READ.ME", false},
        {"*.", "ABCDEFGHIJ.X", true},  // the dot after the ninth character
        {"*.TXT", "readme.txt", true},
        {"*.TXT", "README.TXT2", false},
        {"README.TXT", "readme.txt", true},
        {"README.TX?", "README.TX", false},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKLMNOP", true},  // names are cut to 12
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM", false},
        {"*", "", false},
        {"*", "X", true},
        {"", "", true},
        {"", "X", false},
        {"**X", "ABX", true},
        {"A**", "A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(Names, WildcardManyStarsStayQuick) {
    // A matcher that tried every split for every star would take far too long on these patterns.
    // In the second check the stars all have to give way so that the closing Z meets the twelfth
    // character.
    std::string pattern(200, '*');
    pattern += "Z";
    EXPECT_FALSE(wildcard_match(pattern, "ABCDEFGHIJKL"));
    EXPECT_TRUE(wildcard_match(pattern, "ABCDEFGHIJKZ"));
    std::string mixed;
    // Sixty question marks need sixty characters and the name has twelve, so this can only fail,
    // and it has to do so quickly.
    for (int i = 0; i < 60; ++i) mixed += "*?";
    EXPECT_FALSE(wildcard_match(mixed, "ABCDEFGHIJKL"));
}

TEST(BitSets, BitsAndMasks) {
    // Bit n lies in byte n / 8 at place n % 8, lowest bit first: 9 is bit 1 of byte 1, hence 0x02,
    // and 39 is the top bit of the last byte.
    std::uint8_t set[5] = {};
    bit_set(set, 0, true);
    bit_set(set, 9, true);
    bit_set(set, 39, true);
    EXPECT_EQ(set[0], 0x01);
    EXPECT_EQ(set[1], 0x02);
    EXPECT_EQ(set[4], 0x80);
    EXPECT_TRUE(bit_get(set, 9));
    EXPECT_FALSE(bit_get(set, 8));
    bit_set(set, 9, false);
    EXPECT_EQ(set[1], 0x00);
    // A negative index reads as a clear bit.
    EXPECT_FALSE(bit_get(set, -1));

    std::uint8_t b = 0x05;
    EXPECT_TRUE(mask_test(b, 0x04));
    EXPECT_FALSE(mask_test(b, 0x0A));
    // Setting ORs the mask in, 0x05 with 0x30 giving 0x35; clearing takes out just the mask's
    // bits, so 0x35 without 0x11 is 0x24.
    mask_set(b, 0x30, true);
    EXPECT_EQ(b, 0x35);
    mask_set(b, 0x11, false);
    EXPECT_EQ(b, 0x24);
    // The result tells the state after the toggle: true when the bits have just been set, false
    // when they have been cleared.
    EXPECT_TRUE(mask_toggle(b, 0x03));
    EXPECT_EQ(b, 0x27);
    EXPECT_FALSE(mask_toggle(b, 0x03));
    EXPECT_EQ(b, 0x24);
}

TEST(HeapStrings, SaveAppendFree) {
    heap_string h;
    EXPECT_FALSE(h.present());
    EXPECT_EQ(h.view(), "");
    savestr(h, "first");
    ASSERT_TRUE(h.present());
    EXPECT_EQ(h.view(), "first");
    // The first byte holds the length and the text follows it, which is also why a stored string
    // ends at 255 characters.
    EXPECT_EQ(static_cast<std::uint8_t>(h.p[0]), 5);
    // The argument points into the string being replaced, so savestr must not lose the old bytes
    // before it has taken the new value.
    savestr(h, h.view().substr(1));  // the new value may be the old one
    EXPECT_EQ(h.view(), "irst");
    appendstr(h, " and more");
    EXPECT_EQ(h.view(), "irst and more");
    savestr(h, "");
    // Saving an empty text is not the same as freeing: the view is empty either way, but only
    // present() tells them apart.
    EXPECT_TRUE(h.present());
    EXPECT_EQ(h.view(), "");
    savestr(h, std::string(300, 'x'));  // a short string: 255 at most
    EXPECT_EQ(h.view().size(), 255u);
    freestr(h);
    EXPECT_FALSE(h.present());
    // Freeing an absent string does nothing, and appending to one creates it.
    freestr(h);
    appendstr(h, "new");
    EXPECT_EQ(h.view(), "new");
    freestr(h);
}
