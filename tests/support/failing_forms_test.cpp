// The forms of the file layer that end the door: their fatal texts, the
// parameter slots they fill, the record bounds checks and the DOS-memory
// halt. Each runs the real fatal path in a temporary current directory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fault.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/slots.h"
#include "tests/common/testing.h"

using testing_support::exit_code_of;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

struct failing_forms : ::testing::Test {
    temp_dir t;
    std::filesystem::path saved;
    void SetUp() override {
        saved = std::filesystem::current_path();
        testing_support::reset_door({"DOOR.CFG", t.path, "LOCAL"});
        std::filesystem::current_path(t.path);
    }
    void TearDown() override {
        std::filesystem::current_path(saved);
        unsetenv("DOOR_DOS_MEMORY");
        platform::dos_memory_reset();
    }
    std::string door_err() { return read_file(t.file("$door.err")); }
    std::string screen() {
        std::string all;
        for (int r = 1; r <= platform::screen_rows(); ++r) all += std::string(platform::screen_row_text(r)) + "\n";
        return all;
    }
};

std::string records(int n, std::size_t size) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(size, static_cast<char>('a' + i));
    return s;
}

}  // namespace

TEST_F(failing_forms, RecordNumbersAtAndBeyondTheEnd) {
    std::string name = t.file("USERS");
    write_file(name, records(3, 40));
    char buf[40];

    // Record 2 of 3 reads; record 3 (= the count) passes the check and
    // comes up short; record 4 is beyond the end.
    read_file_record(name.c_str(), 2, buf, 40);
    EXPECT_EQ(std::string(buf, 40), std::string(40, 'c'));

    EXPECT_EQ(exit_code_of([&] { read_file_record(name.c_str(), 3, buf, 40); }), 99);
    EXPECT_EQ(slots.param_4, name);
    EXPECT_EQ(slots.param_5w, 40);
    EXPECT_EQ(slots.param_6w, 0);
    EXPECT_EQ(slots.param_7l, 120);
    EXPECT_NE(door_err().find("READ FAILURE, FN=" + name + " B=40 N=0 P=120"), std::string::npos) << door_err();

    EXPECT_EQ(exit_code_of([&] { read_file_record(name.c_str(), 4, buf, 40); }), 99);
    EXPECT_EQ(slots.param_5w, 4);
    EXPECT_EQ(slots.param_6w, 3);
    EXPECT_NE(door_err().find("ATTEMPTED READ BEYOND EOF, FN=" + name + " N=4 EOF=3"), std::string::npos);

    // Writing record 3 appends; record 5 would leave a hole.
    std::string rec(40, 'N');
    write_file_record(name.c_str(), 3, rec.data(), 40);
    EXPECT_EQ(read_file(name), records(3, 40) + rec);
    EXPECT_EQ(exit_code_of([&] { write_file_record(name.c_str(), 5, rec.data(), 40); }), 99);
    EXPECT_EQ(slots.param_5w, 5);
    EXPECT_EQ(slots.param_6w, 4);
    EXPECT_NE(door_err().find("ATTEMPTED WRITE BEYOND EOF, FN=" + name + " N=5 EOF=4"), std::string::npos);
    EXPECT_EQ(read_file(name), records(3, 40) + rec);

    // A missing file: the open failure codes (numbers are shown grouped) of the two record functions.
    EXPECT_EQ(exit_code_of([&] { read_file_record(t.file("NONE").c_str(), 0, buf, 40); }), 99);
    EXPECT_NE(door_err().find("[9,999] Can't open: " + t.file("NONE")), std::string::npos);
    EXPECT_EQ(exit_code_of([&] { write_file_record(t.file("NONE").c_str(), 0, buf, 40); }), 99);
    EXPECT_NE(door_err().find("[9,998] Can't open: " + t.file("NONE")), std::string::npos);
}

TEST_F(failing_forms, ShortTransfersNameTheFileOfTheHandle) {
    std::string name = t.file("MSGS");
    write_file(name, "0123456789");
    int h = dos_open(name.c_str(), 0);
    ASSERT_GE(h, 2);
    ASSERT_LE(h, 10);
    dos_exists(t.file("ELSE").c_str());  // the current file name moves on
    dos_lseek(h, 4, 0);
    char buf[16];
    EXPECT_EQ(exit_code_of([&] { dos_read_exact(h, buf, 10); }), 99);
    EXPECT_EQ(slots.param_4, name);
    EXPECT_EQ(slots.param_5w, 10);
    EXPECT_EQ(slots.param_6w, 6);
    EXPECT_EQ(slots.param_7l, 4);

    // Writing on a read-only handle fails outright: AX is -1.
    EXPECT_EQ(exit_code_of([&] { dos_write_exact(h, "abc", 3); }), 99);
    EXPECT_EQ(slots.param_4, name);
    EXPECT_EQ(slots.param_5w, 65535);
    EXPECT_EQ(slots.param_6w, 3);
    EXPECT_NE(door_err().find("WRITE FAILURE, FN=" + name + " AX=65,535 CX=3"), std::string::npos) << door_err();
    dos_close(h);

    // A handle above 10 is not in the table: the current file name is used.
    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() < 10) fillers.push_back(::open("/dev/null", O_RDONLY));
    int high = dos_open(name.c_str(), 0);
    ASSERT_GT(high, 10);
    dos_exists(t.file("ELSE").c_str());
    EXPECT_EQ(exit_code_of([&] { dos_read_exact(high, buf, 16); }), 99);
    EXPECT_EQ(slots.param_4, t.file("ELSE"));
    dos_close(high);
    for (int f : fillers) ::close(f);
}

TEST_F(failing_forms, DosMemoryRefusedHaltsWithoutTheFatalPath) {
    setenv("DOOR_DOS_MEMORY", "65536", 1);
    platform::dos_memory_reset();
    void* big = nullptr;
    dos_getmem(big, 65520);
    ASSERT_NE(big, nullptr);
    void* more = nullptr;
    EXPECT_EQ(exit_code_of([&] { dos_getmem(more, 22784); }), 99);
    EXPECT_EQ(more, nullptr);
    std::string s = screen();
    EXPECT_NE(s.find("dos_getmem: Can't allocate 22784 bytes."), std::string::npos) << s;
    EXPECT_NE(s.find("Largest available block is 16 bytes."), std::string::npos) << s;
    EXPECT_FALSE(testing_support::file_exists(t.file("$door.err")));  // nothing logged
    dos_freemem(big);
}

// A file written whole through a replacement: a write that fails on the way
// ends the door as any exact write does, and the file it was to replace is
// the one the host finds afterwards; a commit puts the new one in place.
TEST_F(failing_forms, AFailedReplacementLeavesTheOldFile) {
    std::string name = t.file("PCBOARD.SYS");
    write_file(name, "the old record");
    int h = dos_create_replacement(name.c_str());
    ASSERT_GE(h, 0);
    dos_write_exact(h, "first part", 10);
    platform::fault_arm(platform::fault_at(platform::FAULT_WRITE, 1, platform::FAULT_ERROR, ENOSPC));
    EXPECT_EQ(exit_code_of([&] { dos_write_exact(h, "second part", 11); }), 99);
    platform::fault_disarm();
    EXPECT_NE(door_err().find("WRITE FAILURE, FN=" + name + " AX=65,535 CX=11"), std::string::npos) << door_err();
    EXPECT_EQ(read_file(name), "the old record");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(t.path)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"$door.err", "PCBOARD.SYS"}));

    h = dos_create_replacement(name.c_str());
    dos_write_exact(h, "the new record", 14);
    EXPECT_EQ(read_file(name), "the old record");
    EXPECT_TRUE(dos_commit_replacement(h));
    EXPECT_EQ(read_file(name), "the new record");
}

// A record rewritten in place goes out in one positioned write, checked: a
// full disk that lets the file grow by nothing still takes a rewrite, and
// refuses an appended record with WRITE FAILURE.
TEST_F(failing_forms, RecordsGoOutInOnePositionedWrite) {
    std::string name = t.file("USERS");
    write_file(name, records(3, 8));
    int h = dos_open(name.c_str(), 2);
    platform::fault_arm(platform::fault_at(platform::FAULT_WRITE, 1, platform::FAULT_DISK_FULL));
    write_handle_record(h, 1, "BBBBBBBB", 8);
    EXPECT_EQ(platform::fault_calls(platform::FAULT_WRITE), 1u);
    EXPECT_EQ(read_file(name), records(1, 8) + "BBBBBBBB" + std::string(8, 'c'));
    EXPECT_EQ(exit_code_of([&] { write_handle_record(h, 3, "DDDDDDDD", 8); }), 99);
    platform::fault_disarm();
    // The full disk took $door.err's lines too; the slots tell the failure.
    EXPECT_EQ(slots.param_4, name);
    EXPECT_EQ(slots.param_5w, 65535);
    EXPECT_EQ(slots.param_6w, 8);
    EXPECT_EQ(read_file(name).size(), 24u);
    dos_close(h);
}
