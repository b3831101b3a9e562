// The conference cache: built once from the host's conference file of
// 33-line blocks, counted from its size, read record by record.
#include <filesystem>

#include <gtest/gtest.h>

#include "host/conference.h"
#include "host/hostcfg.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/door_base.h"

using testing_support::exit_code_of;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

// One block of the host's conference file; line k holds "L<k>" unless given.
std::string block(const std::string& name, const std::string& message_file, int lines = 33,
                  const std::string& long_line = "") {
    std::string b;
    for (int k = 1; k <= lines; ++k) {
        std::string line = "L" + std::to_string(k);
        switch (k) {
            case 1: line = name; break;
            case 2: line = "-1"; break;
            case 4: line = "Y"; break;
            case 5: line = " 0"; break;
            case 6: line = "-1"; break;
            case 7: line = "5"; break;
            case 8: line = "$1F"; break;
            case 9: line = "-3"; break;
            case 10: line = message_file; break;
            case 13: if (!long_line.empty()) line = long_line; break;
            default: break;
        }
        b += line + "\r\n";
    }
    return b;
}

struct conference_cache : ::testing::Test {
    temp_dir dir;
    std::string saved_cwd;
    std::string cache;
    void SetUp() override {
        saved_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        door_base::reset(dir);
        cache = dir.file("CONFINFO");
        call.conference_cache_file = cache;
        savestr(hostcfg.conference_file, dir.file("CNAMES"));
        hostcfg.conference_flags = "X X";
    }
    void TearDown() override { std::filesystem::current_path(saved_cwd); }
    std::string record(int n) { return read_file(cache).substr(std::size_t(n) * 473, 473); }
};

std::string slot(const std::string& rec, int offset) {
    return rec.substr(std::size_t(offset) + 1, static_cast<unsigned char>(rec[std::size_t(offset)]));
}

}  // namespace

TEST_F(conference_cache, ThreeBlocksGiveThreeRecordsLaidOutByLine) {
    write_file(dir.file("CNAMES"), block("Main Board", "C:\\PCB\\MAIN\\MSGS") + block("Second", "S") + block("Third", "T"));
    build_conference_cache();
    EXPECT_EQ(conference.highest_conference, 2);
    ASSERT_EQ(read_file(cache).size(), 3u * 473);
    std::string r = record(0);
    EXPECT_EQ(slot(r, 0), "Main Board");
    EXPECT_EQ(r[11], 1);   // line 4
    EXPECT_EQ(r[12], 0);   // line 5: receiver only mode
    EXPECT_EQ(r[13], 1);   // line 6: echo mode
    EXPECT_EQ(r.substr(14, 6), std::string("\x05\x00\x1F\x00\xFD\xFF", 6));
    EXPECT_EQ(slot(r, 20), "C:\\PCB\\MAIN\\MSGS");
    struct { int offset; const char* text; } texts[] = {
        {52, "L15"}, {84, "L16"}, {116, "L18"}, {148, "L19"}, {180, "L13"}, {212, "L21"}, {244, "L22"},
        {276, "L24"}, {308, "L25"}, {342, "L30"}, {374, "L31"}, {408, "L33"},
    };
    for (const auto& t : texts) EXPECT_EQ(slot(r, t.offset), t.text) << t.offset;
    EXPECT_EQ(r[340], 0);
    EXPECT_EQ(r[341], 0);
    EXPECT_EQ(r[406], 1);  // line 2
    EXPECT_EQ(r[407], 0);
    EXPECT_EQ(r.substr(441), std::string(32, '\0'));
    // Unused bytes of a text slot stay zero.
    EXPECT_EQ(r.substr(20 + 1 + 16, 15), std::string(15, '\0'));
    // The flag string "X X": conferences 0 and 2 take every caller in.
    EXPECT_EQ(record(0)[440], 1);
    EXPECT_EQ(record(1)[440], 0);
    EXPECT_EQ(record(2)[440], 1);
    // The record buffer was used for the build; it holds the current conference again.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(conference.rec.name) + 1, conference.rec.name[0]), "Main Board");
    read_conference_record(2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(conference.rec.name) + 1, conference.rec.name[0]), "Third");
}

TEST_F(conference_cache, TwoHundredBlocksStopAfterConference130) {
    std::string all;
    for (int i = 0; i < 200; ++i) all += block("C" + std::to_string(i), "MSGS" + std::to_string(i));
    write_file(dir.file("CNAMES"), all);
    build_conference_cache();
    EXPECT_EQ(conference.highest_conference, 130);
    EXPECT_EQ(read_file(cache).size(), 131u * 473);
    EXPECT_EQ(slot(record(130), 0), "C130");
}

TEST_F(conference_cache, LongTextsAreCutToTheirSlots) {
    write_file(dir.file("CNAMES"), block("A Name Of Fifteen", std::string(40, 'M'), 33, std::string(10000, 'z')) +
                                       block("Next", "N"));
    build_conference_cache();
    EXPECT_EQ(conference.highest_conference, 1);
    EXPECT_EQ(slot(record(0), 0), "A Name Of ");
    EXPECT_EQ(slot(record(0), 20), std::string(31, 'M'));
    EXPECT_EQ(slot(record(0), 180), std::string(31, 'z'));
    EXPECT_EQ(slot(record(0), 52), "L15");
    EXPECT_EQ(slot(record(1), 0), "Next");
}

TEST_F(conference_cache, BlockCutShortReadsTheRestAsEndOfFile) {
    write_file(dir.file("CNAMES"), block("Full", "F") + block("Half", "H", 12));
    build_conference_cache();
    EXPECT_EQ(conference.highest_conference, 1);
    std::string r = record(1);
    EXPECT_EQ(slot(r, 0), "Half");
    EXPECT_EQ(slot(r, 20), "H");
    EXPECT_EQ(slot(r, 180), "\x1A");
    EXPECT_EQ(slot(r, 408), "\x1A");
    EXPECT_EQ(r[406], 1);
}

// A conference file without a single conference (empty, or ending at once
// with the end-of-file mark) ends the door naming it, and leaves no empty
// cache that every later call would take for the table.
TEST_F(conference_cache, AFileWithoutAConferenceEndsTheDoorAndLeavesNoCache) {
    for (const char* bytes : {"", "\x1A" "Main Board\r\n"}) {
        SCOPED_TRACE(bytes);
        write_file(dir.file("CNAMES"), bytes);
        std::filesystem::remove(dir.file("$door.err"));
        EXPECT_EQ(exit_code_of([] { build_conference_cache(); }), 99);
        EXPECT_NE(read_file(dir.file("$door.err")).find(" Error: NO CONFERENCE IN FN=" + dir.file("CNAMES") + "\r\n"),
                  std::string::npos)
            << read_file(dir.file("$door.err"));
        EXPECT_FALSE(std::filesystem::exists(cache));
    }
}

TEST_F(conference_cache, ExistingCacheIsCountedNotRebuilt) {
    write_file(cache, std::string(946, '\0'));
    build_conference_cache();  // no conference file at all: it is not read
    EXPECT_EQ(conference.highest_conference, 1);
    EXPECT_EQ(read_file(cache).size(), 946u);
}

TEST_F(conference_cache, OpenFailuresEndTheDoorWithTheirCodes) {
    struct { const char* what; int code; } cases[] = {
        {"cache in a missing directory", 106},
        {"no host conference file", 107},
        {"cache that cannot be opened for writing (a directory)", 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        door_base::reset(dir);
        savestr(hostcfg.conference_file, dir.file("CNAMES"));
        call.conference_cache_file = cache;
        std::filesystem::remove_all(cache);
        if (c.code == 107) {
            std::filesystem::remove(dir.file("CNAMES"));
        } else {
            write_file(dir.file("CNAMES"), block("Main Board", "MSGS"));
        }
        if (c.code == 106) call.conference_cache_file = dir.file("missing/CONFINFO");
        if (c.code == 125) std::filesystem::create_directory(cache);
        EXPECT_EQ(exit_code_of([] { build_conference_cache(); }), 99);
        std::string err = read_file(dir.file("$door.err"));
        EXPECT_NE(err.find("[" + std::to_string(c.code) + "] Can't open: "), std::string::npos) << err;
        // Without the host's file no cache is made, so the next call builds it.
        if (c.code == 107) {
            EXPECT_FALSE(std::filesystem::exists(cache));
        }
    }
    // An empty cache (one a host left, say) counts as no conferences.
    door_base::reset(dir);
    call.conference_cache_file = cache;
    std::filesystem::remove_all(cache);
    write_file(cache, "");
    build_conference_cache();
    EXPECT_EQ(conference.highest_conference, -1);
}
