// The fault seam of the file services, the positioned transfers and files
// written whole, on real files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fault.h"
#include "tests/common/testing.h"

using namespace platform;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::wait_status;
using testing_support::write_file;

namespace {

struct seam : ::testing::Test {
    void TearDown() override { fault_disarm(); }
};

int open_rw(const std::string& path) {
    std::uint16_t err = 0;
    return file_open(path, 2, err);
}

std::int32_t write_at(int h, std::uint64_t at, const std::string& bytes, std::uint16_t& err) {
    return file_write_at(h, at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), err);
}

}  // namespace

TEST_F(seam, PlansReadFromTheirText) {
    struct {
        const char* text;
        bool ok;
        fault_op op;
        unsigned at;
        fault_action action;
        int error;
        const char* path;
    } cases[] = {
        {"write:3:ENOSPC", true, FAULT_WRITE, 3, FAULT_ERROR, ENOSPC, ""},
        {"sync:1:EIO", true, FAULT_SYNC, 1, FAULT_ERROR, EIO, ""},
        {"open:2:13", true, FAULT_OPEN, 2, FAULT_ERROR, 13, ""},
        {"write:7:kill:MSG0", true, FAULT_WRITE, 7, FAULT_KILL, 0, "MSG0"},
        {"write:1:short", true, FAULT_WRITE, 1, FAULT_SHORT, 0, ""},
        {"write:4:full", true, FAULT_WRITE, 4, FAULT_DISK_FULL, 0, ""},
        {"write:9:stop", true, FAULT_WRITE, 9, FAULT_STOP, 0, ""},
        {"read:1:EIO", false, FAULT_WRITE, 0, FAULT_ERROR, 0, ""},
        {"write:x:EIO", false, FAULT_WRITE, 0, FAULT_ERROR, 0, ""},
        {"write:2:EWHAT", false, FAULT_WRITE, 0, FAULT_ERROR, 0, ""},
        {"write:2", false, FAULT_WRITE, 0, FAULT_ERROR, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fault_plan p;
        ASSERT_EQ(fault_plan_from_text(c.text, p), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(p.op, c.op);
        EXPECT_EQ(p.at, c.at);
        EXPECT_EQ(p.action, c.action);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.path_part, c.path);
    }
}

// The Nth call of its kind fails with the chosen error and does nothing;
// the calls before and after it go through.
TEST_F(seam, TheNthCallOfItsKindFailsWithTheChosenError) {
    temp_dir t;
    write_file(t.file("F"), "");
    int h = open_rw(t.file("F"));
    ASSERT_GE(h, 0);
    fault_arm(fault_at(FAULT_WRITE, 3, FAULT_ERROR, ENOSPC));
    std::uint16_t err = 0;
    EXPECT_EQ(write_at(h, 0, "aa", err), 2);
    std::uint32_t pos = 0;
    ASSERT_TRUE(file_seek(h, 2, 0, pos, err));
    EXPECT_EQ(file_write(h, "bb", 2, err), 2);
    EXPECT_EQ(write_at(h, 4, "cc", err), -1);
    EXPECT_EQ(err, DOS_WRITE_FAULT);
    EXPECT_TRUE(fault_fired());
    EXPECT_EQ(write_at(h, 4, "dd", err), 2);
    EXPECT_EQ(read_file(t.file("F")), "aabbdd");

    fault_arm(fault_at(FAULT_SYNC, 1, FAULT_ERROR, EIO));
    EXPECT_FALSE(file_sync(h, err));
    EXPECT_EQ(err, DOS_GENERAL_FAILURE);
    EXPECT_TRUE(file_sync(h, err));

    // Setting the size, a rename and a delete are writes too.
    fault_arm(fault_at(FAULT_WRITE, 1, FAULT_ERROR, EIO));
    EXPECT_FALSE(file_set_size(h, 2, err));
    EXPECT_EQ(read_file(t.file("F")), "aabbdd");
    file_close(h);

    fault_arm(fault_at(FAULT_OPEN, 2, FAULT_ERROR, EACCES));
    EXPECT_GE(h = file_open(t.file("F"), 0, err), 0);
    file_close(h);
    EXPECT_EQ(file_create(t.file("G"), err), -1);
    EXPECT_EQ(err, DOS_ACCESS_DENIED);
    EXPECT_FALSE(testing_support::file_exists(t.file("G")));
    EXPECT_EQ(fault_calls(FAULT_OPEN), 2u);
}

TEST_F(seam, OnlyCallsOnTheNamedFileCount) {
    temp_dir t;
    write_file(t.file("MSG0"), "");
    write_file(t.file("OTHER"), "");
    int a = open_rw(t.file("MSG0")), b = open_rw(t.file("OTHER"));
    fault_arm(fault_at(FAULT_WRITE, 2, FAULT_ERROR, EIO, "MSG0"));
    std::uint16_t err = 0;
    EXPECT_EQ(write_at(b, 0, "x", err), 1);
    EXPECT_EQ(write_at(a, 0, "y", err), 1);
    EXPECT_EQ(write_at(b, 1, "x", err), 1);
    EXPECT_EQ(write_at(a, 1, "y", err), -1);
    EXPECT_EQ(fault_calls(FAULT_WRITE), 2u);
    file_close(a);
    file_close(b);
}

// A disk that fills up: a short write moves half; a full disk takes what
// fits inside a file's present length and nothing past it, from the chosen
// write on, while shortening a file still works.
TEST_F(seam, ShortWritesAndAFullDisk) {
    temp_dir t;
    write_file(t.file("F"), "0123456789");
    int h = open_rw(t.file("F"));
    std::uint16_t err = 0;
    fault_arm(fault_at(FAULT_WRITE, 1, FAULT_SHORT));
    EXPECT_EQ(write_at(h, 10, "abcdefgh", err), 4);
    EXPECT_EQ(read_file(t.file("F")), "0123456789abcd");

    fault_arm(fault_at(FAULT_WRITE, 2, FAULT_DISK_FULL));
    EXPECT_EQ(write_at(h, 14, "ef", err), 2);  // before the disk fills
    EXPECT_EQ(write_at(h, 0, "AB", err), 2);   // inside the file: fits
    EXPECT_EQ(write_at(h, 14, "gh", err), 2);  // rewriting what is there
    EXPECT_EQ(write_at(h, 14, "GHIJ", err), 2);
    EXPECT_EQ(write_at(h, 16, "xy", err), -1);
    EXPECT_EQ(err, DOS_WRITE_FAULT);
    EXPECT_TRUE(file_set_size(h, 12, err));
    EXPECT_EQ(write_at(h, 12, "z", err), -1);
    EXPECT_EQ(read_file(t.file("F")), "AB23456789ab");
    file_close(h);
}

TEST_F(seam, AKillEndsTheProcessBeforeTheChosenWrite) {
    temp_dir t;
    write_file(t.file("F"), "");
    pid_t pid = fork();
    if (pid == 0) {
        int h = open_rw(t.file("F"));
        fault_arm(fault_at(FAULT_WRITE, 3, FAULT_KILL));
        std::uint16_t err = 0;
        for (int i = 0; i < 5; ++i) write_at(h, std::uint64_t(i), std::string(1, char('a' + i)), err);
        _exit(0);
    }
    EXPECT_EQ(wait_status(pid), 128 + SIGKILL);
    EXPECT_EQ(read_file(t.file("F")), "ab");
}

TEST_F(seam, PositionedTransfersLeaveTheFilePositionAlone) {
    temp_dir t;
    write_file(t.file("F"), "abcdef");
    int h = open_rw(t.file("F"));
    std::uint32_t pos = 0;
    std::uint16_t err = 0;
    ASSERT_TRUE(file_seek(h, 2, 0, pos, err));
    EXPECT_EQ(write_at(h, 8, "XY", err), 2);
    char got[4] = {};
    EXPECT_EQ(file_read_at(h, 0, got, 3, err), 3);
    EXPECT_EQ(std::string(got, 3), "abc");
    EXPECT_EQ(file_read(h, got, 2, err), 2);
    EXPECT_EQ(std::string(got, 2), "cd");
    std::uint64_t size = 0;
    EXPECT_TRUE(file_size(h, size, err));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(read_file(t.file("F")), std::string("abcdef\0\0XY", 10));
    file_close(h);
}

// A file written whole: the reader finds the old file until the new one is
// complete, the new one keeps the old one's permissions, a link stays a
// link, and an abandoned or failed replacement leaves the old file alone.
TEST_F(seam, AReplacementTakesTheOldFilesPlaceWhole) {
    temp_dir t;
    std::string path = t.file("PCBOARD.SYS");
    write_file(path, "old contents");
    ::chmod(path.c_str(), 0640);
    std::string temp;
    std::uint16_t err = 0;
    int h = file_create_replacement(path, temp, err);
    ASSERT_GE(h, 0);
    EXPECT_EQ(std::filesystem::path(temp).parent_path(), std::filesystem::path(t.path));
    ASSERT_EQ(file_write(h, "new", 3, err), 3);
    EXPECT_EQ(read_file(path), "old contents");
    ASSERT_TRUE(file_commit_replacement(h, temp, path, err));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(testing_support::file_exists(temp));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    h = file_create_replacement(path, temp, err);
    ASSERT_EQ(file_write(h, "never", 5, err), 5);
    file_abandon_replacement(h, temp);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(testing_support::file_exists(temp));

    // The rename is the last write: failing it keeps the old file.
    h = file_create_replacement(path, temp, err);
    ASSERT_EQ(file_write(h, "lost", 4, err), 4);
    fault_arm(fault_at(FAULT_WRITE, 1, FAULT_ERROR, EIO, temp));
    EXPECT_FALSE(file_commit_replacement(h, temp, path, err));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(testing_support::file_exists(temp));
    fault_disarm();

    std::filesystem::create_directory(t.file("real"));
    write_file(t.file("real/USERS.DAT"), "linked");
    std::filesystem::create_symlink(t.file("real/USERS.DAT"), t.file("USERS"));
    h = file_create_replacement(t.file("USERS"), temp, err);
    ASSERT_EQ(file_write(h, "through", 7, err), 7);
    ASSERT_TRUE(file_commit_replacement(h, temp, t.file("USERS"), err));
    EXPECT_TRUE(std::filesystem::is_symlink(t.file("USERS")));
    EXPECT_EQ(read_file(t.file("real/USERS.DAT")), "through");

    // A new file gets the permissions a created file gets.
    mode_t mask = ::umask(022);
    h = file_create_replacement(t.file("NEW"), temp, err);
    ASSERT_TRUE(file_commit_replacement(h, temp, t.file("NEW"), err));
    ::umask(mask);
    ASSERT_EQ(::stat(t.file("NEW").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}
