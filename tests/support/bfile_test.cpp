// The buffered record file on real files: forwards, backwards, writing back,
// the end of the file and the DOS memory it holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/dos/dos.h"
#include "platform/sstr.h"
#include "support/bfile.h"
#include "support/files.h"
#include "tests/common/testing.h"

namespace {

// An 8-byte record: its own number and a check word.
struct rec {
    std::uint32_t number;
    std::uint32_t check;
};
static_assert(sizeof(rec) == 8);

rec make(std::uint32_t n) { return {n, n ^ 0xA5A5A5A5u}; }

std::string records(std::uint32_t from, std::uint32_t count) {
    std::string bytes;
    for (std::uint32_t i = from; i < from + count; ++i) {
        rec r = make(i);
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return bytes;
}

std::string listed(std::initializer_list<std::uint32_t> numbers) {
    std::string bytes;
    for (std::uint32_t n : numbers) {
        rec r = make(n);
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return bytes;
}

// Changes one record on disk behind the buffer's back, as another node would.
void overwrite_on_disk(const std::string& path, std::uint32_t n, std::uint32_t value) {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    rec r = make(value);
    ASSERT_EQ(::pwrite(fd, &r, sizeof r, static_cast<off_t>(n) * sizeof r), static_cast<ssize_t>(sizeof r));
    ::close(fd);
}

off_t file_position(const bfile& f) { return ::lseek(f.handle, 0, SEEK_CUR); }

struct BufferedRecordFile : ::testing::Test {
    testing_support::temp_dir dir;
    std::string path = dir.file("RECORDS.DAT");

    void SetUp() override {
        unsetenv("RETRY_COUNT");
        unsetenv("DOOR_DOS_MEMORY");
        platform::use_virtual_clock(testing_support::default_start());
        platform::dos_memory_reset();
        files_init();
    }
    void TearDown() override { platform::use_real_clock(); }

    rec read_at(bfile& f, std::uint16_t n) {
        rec r{0xFFFFFFFFu, 0};
        bfile_seek(f, n);
        bfile_read(f, &r);
        EXPECT_FALSE(bfile_status) << "record " << n;
        return r;
    }
};

}  // namespace

TEST_F(BufferedRecordFile, CapacityIsCutToTheBufferLimit) {
    testing_support::write_file(path, records(0, 4));
    struct { std::uint16_t capacity, record_size, held; } cases[] = {
        {1000, 128, 508}, {100, 8, 100}, {60000, 27, 2408}, {0, 8, 1}, {5, 65024, 1},
    };
    for (const auto& c : cases) {
        bfile f;
        bfile_open(f, path.c_str(), c.capacity, c.record_size);
        ASSERT_FALSE(bfile_status);
        EXPECT_EQ(f.capacity, c.held) << c.capacity << " x " << c.record_size;
        EXPECT_EQ(f.buffer_bytes, c.held * c.record_size);
        EXPECT_LE(f.buffer_bytes, 65535);
        bfile_close(f);
    }
}

TEST_F(BufferedRecordFile, ReadsForwardsToTheEnd) {
    testing_support::write_file(path, records(0, 250));
    bfile f;
    bfile_open(f, path.c_str(), 100, sizeof(rec));
    ASSERT_FALSE(bfile_status);
    for (std::uint32_t i = 0; i < 250; ++i) {
        rec r{};
        bfile_read(f, &r);
        ASSERT_FALSE(bfile_status) << i;
        ASSERT_EQ(r.number, i);
        ASSERT_EQ(r.check, make(i).check);
        ASSERT_EQ(bfile_position(f), i + 1);
    }
    rec untouched{7, 7};
    bfile_read(f, &untouched);
    EXPECT_TRUE(bfile_status);
    EXPECT_EQ(untouched.number, 7u);  // nothing copied at the end
    EXPECT_EQ(untouched.check, 7u);
    bfile_read(f, &untouched);
    EXPECT_TRUE(bfile_status);
    bfile_close(f);
}

TEST_F(BufferedRecordFile, ReadingBackwardsRefillsAQuarterBufferBehind) {
    testing_support::write_file(path, records(0, 1200));
    bfile f;
    bfile_open(f, path.c_str(), 100, sizeof(rec));
    bfile_seek_end(f);
    ASSERT_EQ(bfile_position(f), 1200);

    EXPECT_EQ(read_at(f, 1000).number, 1000u);
    EXPECT_EQ(f.first_record, 975);
    EXPECT_EQ(f.count, 100);
    EXPECT_EQ(bfile_position(f), 1001);
    // One read of a whole buffer, and no seek after it.
    EXPECT_EQ(file_position(f), 1075 * 8);

    // Another node changes records on disk; what the buffer holds is not
    // read again until the door steps past its beginning.
    overwrite_on_disk(path, 980, 90000);
    overwrite_on_disk(path, 960, 90001);
    for (std::uint32_t n = 999; n >= 975; --n) ASSERT_EQ(read_at(f, static_cast<std::uint16_t>(n)).number, n);
    EXPECT_EQ(f.first_record, 975);
    EXPECT_EQ(file_position(f), 1075 * 8);

    EXPECT_EQ(read_at(f, 974).number, 974u);
    EXPECT_EQ(f.first_record, 949);  // the next refill, 75 records further back
    EXPECT_EQ(read_at(f, 980).number, 90000u);
    EXPECT_EQ(read_at(f, 960).number, 90001u);

    // Close to the start the refill begins at record 0.
    EXPECT_EQ(read_at(f, 10).number, 10u);
    EXPECT_EQ(f.first_record, 0);
    bfile_close(f);
}

TEST_F(BufferedRecordFile, EndOfFileCopiesNothing) {
    testing_support::write_file(path, records(0, 10));
    bfile f;
    bfile_open(f, path.c_str(), 100, sizeof(rec));
    // Right after set-up the file counts as read backwards; at its end the
    // refill brings the records before the end and none at it.
    bfile_seek_end(f);
    rec untouched{7, 7};
    bfile_read(f, &untouched);
    EXPECT_TRUE(bfile_status);
    EXPECT_EQ(untouched.number, 7u);
    // Past the end, forwards and backwards.
    for (std::uint16_t n : {10, 50, 12}) {
        bfile_seek(f, n);
        bfile_read(f, &untouched);
        EXPECT_TRUE(bfile_status) << n;
        EXPECT_EQ(untouched.number, 7u);
    }
    EXPECT_EQ(read_at(f, 9).number, 9u);
    bfile_close(f);
}

TEST_F(BufferedRecordFile, WritesGoOutOnFlushSeekAndClose) {
    testing_support::write_file(path, records(0, 20));
    bfile f;
    bfile_open(f, path.c_str(), 4, sizeof(rec));

    // Rewriting a record just read re-anchors the buffer at it.
    EXPECT_EQ(read_at(f, 5).number, 5u);
    bfile_seek(f, 5);
    rec r = make(500);
    bfile_write(f, &r);
    EXPECT_FALSE(bfile_status);
    EXPECT_TRUE(f.dirty);
    EXPECT_EQ(testing_support::read_file(path), records(0, 20));  // still only in the buffer

    // Six records from 6 on: the buffer of four fills and is written once.
    for (std::uint32_t n = 6; n < 12; ++n) {
        r = make(n * 100);
        bfile_write(f, &r);
        EXPECT_FALSE(bfile_status);
    }
    std::string disk = testing_support::read_file(path);
    EXPECT_EQ(disk.substr(5 * 8, 32), listed({500, 600, 700, 800}));
    EXPECT_EQ(disk.substr(9 * 8, 8), records(9, 1));  // 900 is still buffered

    // A seek elsewhere writes the rest first.
    EXPECT_EQ(read_at(f, 0).number, 0u);
    disk = testing_support::read_file(path);
    EXPECT_EQ(disk.substr(9 * 8, 24), listed({900, 1000, 1100}));
    EXPECT_EQ(disk.size(), 20u * 8);

    // Appending at the end, written at close.
    bfile_seek_end(f);
    for (std::uint32_t n = 20; n < 23; ++n) {
        r = make(n);
        bfile_write(f, &r);
    }
    bfile_close(f);
    disk = testing_support::read_file(path);
    EXPECT_EQ(disk.size(), 23u * 8);
    EXPECT_EQ(disk.substr(20 * 8), records(20, 3));
    EXPECT_EQ(f.buffer, nullptr);
    bfile_close(f);  // a second close does nothing
}

TEST_F(BufferedRecordFile, BufferComesFromDosMemory) {
    testing_support::write_file(path, records(0, 4));
    std::uint32_t before = platform::dos_largest_free();
    bfile f;
    bfile_open(f, path.c_str(), 1000, 128);
    EXPECT_EQ(before - platform::dos_largest_free(), 65024u);
    bfile_close(f);
    EXPECT_EQ(platform::dos_largest_free(), before);
}

TEST_F(BufferedRecordFile, AFailedOpenLeavesNothingToUse) {
    bfile f;
    bfile_open(f, dir.file("MISSING.DAT").c_str(), 100, 8);
    EXPECT_TRUE(bfile_status);
    EXPECT_EQ(f.handle, -1);
    EXPECT_EQ(f.buffer, nullptr);
    rec r{7, 7};
    bfile_read(f, &r);
    EXPECT_TRUE(bfile_status);
    EXPECT_EQ(r.number, 7u);
    bfile_write(f, &r);
    EXPECT_TRUE(bfile_status);
    bfile_close(f);
    EXPECT_EQ(platform::virtual_elapsed_ms(), 0u);  // a missing file costs no pause

    // Records larger than the buffer limit cannot be buffered at all.
    testing_support::write_file(path, records(0, 4));
    bfile big;
    bfile_open(big, path.c_str(), 1, 65025);
    EXPECT_TRUE(bfile_status);
    EXPECT_EQ(big.buffer, nullptr);
    bfile_read(big, &r);
    EXPECT_TRUE(bfile_status);
    bfile_close(big);
}

TEST_F(BufferedRecordFile, AFailedReadIsTheEndOfTheFile) {
    // A directory opens for reading but every read of it fails.
    int fd = ::open(dir.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    bfile f;
    bfile_init(f, fd, 100, 1);
    ASSERT_FALSE(bfile_status);
    char c = 'x';
    bfile_read(f, &c);
    EXPECT_TRUE(bfile_status);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(f.count, 0);
    bfile_close(f);
}
