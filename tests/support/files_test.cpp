// The file access layer on real files: cleaned names, retries and their
// reports, the text-file driver, records, DOS memory and BIOS timing.
// Failure reports are caught in a trace file, so each test reads exactly the
// lines the layer wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/trace.h"
#include "tests/common/testing.h"

using testing_support::exit_code_of;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

// Drives the file layer through its own calls and checks each result against three kinds of
// evidence: return values together with the fields of the global files, the report lines in a
// trace file inside a temporary directory, and the pauses measured on a virtual clock. SetUp gives
// every test the same environment, clock and memory budget. Helpers then change RETRY_COUNT,
// collect new report lines and read the elapsed time. Collecting moves a mark forward in the trace
// file, so a test must call reports() after each step whose lines it wants to see apart from the
// later ones.
struct files_test : ::testing::Test {
    temp_dir t;
    // Byte offset in the trace file up to which reports() has already handed out lines.
    std::size_t seen = 0;

    void SetUp() override {
        // Values inherited from the shell would change expected results such as the 5 attempts, so
        // they go before files_init picks up RETRY_COUNT.
        for (const char* v : {"RETRY_COUNT", "QNLDEBUG", "DOOR_DOS_MEMORY", "DOOR_DRIVE_C"}) unsetenv(v);
        platform::use_virtual_clock(testing_support::default_start());
        platform::dos_memory_reset();
        files_init();
        trace_init();
        // open_trace_file takes no argument, so the name must be in place before it is called.
        trace.trace_file_name = t.file("TRACE.OUT").c_str();
        open_trace_file();
        // A fatal failure in SetUp makes the framework skip the test body, so no test compares
        // reports from a trace that did not open.
        ASSERT_TRUE(trace.trace_file_open);
        trace.trace_on = false;  // the dos_exists lines are tested on their own
    }
    void TearDown() override {
        // The temporary directory is a member and is destroyed after TearDown, so the file is
        // closed while its directory is still there.
        close_trace_file();
        // The environment belongs to the whole process, so a value left here would reach the tests
        // that run later in it.
        unsetenv("RETRY_COUNT");
        unsetenv("DOOR_DOS_MEMORY");
        platform::dos_memory_reset();
    }
    // Sets RETRY_COUNT, or removes it for nullptr, and runs files_init again, because the layer
    // takes the count from the environment there.
    void retry_count(const char* value) {
        if (value) setenv("RETRY_COUNT", value, 1); else unsetenv("RETRY_COUNT");
        files_init();
    }
    // The report lines written since the last call.
    std::vector<std::string> reports() {
        // Closing first makes sure that lines still held in a buffer are in the file when it is
        // read. Reopening has to keep the earlier text, because seen is an offset into the whole
        // file.
        close_trace_file();
        std::string all = read_file(t.file("TRACE.OUT"));
        open_trace_file();
        trace.trace_on = false;
        std::vector<std::string> lines;
        std::size_t at = seen;
        // For "A\r\nB\r\n" the loop takes "A" at 0, moves to 3, takes "B" and moves to 6, the end,
        // so the last CR LF gives no empty extra line. A last line without CR LF is taken up to
        // the end of the file.
        while (at < all.size()) {
            std::size_t e = all.find("\r\n", at);
            if (e == std::string::npos) e = all.size();
            lines.push_back(all.substr(at, e - at));
            at = e + 2;
        }
        // The size is stored rather than at, which lies two bytes past the end after an
        // unterminated last line and would make the next call lose characters.
        seen = all.size();
        return lines;
    }
    // Virtual milliseconds since the clock was last set. SetUp sets it, so each test starts at 0,
    // and the layer's pauses can be measured without waiting for them.
    std::uint64_t elapsed() { return platform::virtual_elapsed_ms(); }
};

// Builds the exact line expected in the trace, leading blank included. The error is a text or a
// number: report("6", "X", "WRITE") gives " DOS error [6] on file [X] during [WRITE]".
std::string report(const char* error, const std::string& file, const char* op) {
    return std::string(" DOS error [") + error + "] on file [" + file + "] during [" + op + "]";
}

}  // namespace

TEST_F(files_test, RetryCountFromTheEnvironment) {
    // Leading blanks and a plus sign are accepted, so "  3" gives 3 and "+4" gives 4. Zero,
    // negative numbers, trailing letters, blank text and the oversized 99999 fall back to 5.
    struct { const char* value; int count; } cases[] = {
        {nullptr, 5}, {"", 5}, {"0", 5}, {"abc", 5}, {"1", 1}, {"  3", 3}, {"+4", 4},
        {"-2", 5}, {"7x", 5}, {"99999", 5}, {" ", 5},
    };
    for (const auto& c : cases) {
        retry_count(c.value);
        EXPECT_EQ(files.retry_count, c.count) << (c.value ? c.value : "unset");
    }
}

TEST_F(files_test, OpenRetriesOnlyWhatMayPassWithOneReportAndPauseEach) {
    // The running program cannot be opened for writing, root or not: access
    // denied, which is what a file held by another node looks like: retried.
    const char* busy = "/proc/self/exe";
    struct { const char* value; std::size_t attempts; } cases[] = {
        {nullptr, 5}, {"", 5}, {"0", 5}, {"abc", 5}, {"1", 1}, {"2", 2},
    };
    for (const auto& c : cases) {
        retry_count(c.value);
        std::uint64_t start = elapsed();
        EXPECT_EQ(dos_open(busy, 2), -1);
        std::vector<std::string> lines = reports();
        ASSERT_EQ(lines.size(), c.attempts) << (c.value ? c.value : "unset");
        // Every attempt writes the same full line, so the number of lines is the number of
        // attempts.
        for (const auto& l : lines) EXPECT_EQ(l, report("ACCESS DENIED", busy, "OPEN"));
        std::uint64_t paused = elapsed() - start;
        // The last failed attempt pauses as well: a count of 2 gives two reports and from 6000 to
        // below 6200 ms. The 100 ms allowed for each attempt cover a pause that ends a little
        // late.
        EXPECT_GE(paused, 3000 * c.attempts);
        EXPECT_LT(paused, 3100 * c.attempts);
        EXPECT_EQ(files.last_dos_error, 5);
    }
}

TEST_F(files_test, MissingFileIsQuietAndMissingDirectoryReportsOnce) {
    // A missing file is an ordinary answer to an open. The caller gets -1, but nothing is
    // reported, no time passes and last_dos_error is 0, for reading as well as for read/write.
    EXPECT_EQ(dos_open(t.file("MISSING.DAT").c_str(), 0), -1);
    EXPECT_EQ(dos_open(t.file("MISSING.DAT").c_str(), 2), -1);
    // The name is recorded even when the open fails.
    EXPECT_EQ(files.current_file_name, t.file("MISSING.DAT"));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(elapsed(), 0u);
    EXPECT_EQ(files.last_dos_error, 0);

    std::string name = t.file("NODIR/MISSING.DAT");
    EXPECT_EQ(dos_open(name.c_str(), 0), -1);
    EXPECT_EQ(reports(), std::vector<std::string>{report("DIR NOT FOUND", name, "OPEN")});
    // The retry count is 5 here, yet there is one report: a missing directory is not tried again,
    // though its single report still brings the 3000 ms pause.
    EXPECT_GE(elapsed(), 3000u);
    EXPECT_EQ(files.last_dos_error, 3);

    EXPECT_EQ(dos_create(name.c_str()), -1);
    EXPECT_EQ(reports(), std::vector<std::string>{report("DIR NOT FOUND", name, "CREAT")});
}

// A name that is there but is no file (a directory, a FIFO, a device) is
// refused at once by every way of opening it: one report saying what it is,
// no retry, no pause; the open result is a reported failure, the DOS error
// access denied, and open_failure names the file and what it is.
TEST_F(files_test, ANameThatIsNoFileIsRefusedAtOnceAndSaysWhatItIs) {
    std::filesystem::create_directory(t.file("SUB"));
    ASSERT_EQ(mkfifo(t.file("PIPE").c_str(), 0644), 0);
    struct { std::string name; const char* what; } names[] = {
        {t.file("SUB"), "a directory, not a file"},
        {t.file("PIPE"), "a named pipe, not a file"},
        {"/dev/zero", "a device, not a file"},
    };
    // The text driver reaches the disk through the same two operations: reset and append report
    // OPEN, rewrite reports CREAT.
    struct { const char* way; dos_operation op; } ways[] = {
        {"open", OP_OPEN}, {"open read/write", OP_OPEN}, {"create", OP_CREAT},
        {"text input", OP_OPEN}, {"text append", OP_OPEN}, {"text output", OP_CREAT},
    };
    // With five attempts allowed, an unwanted retry would show up as extra report lines.
    retry_count("5");
    // The alarm runs on real time, not on the virtual clock, and its signal ends the process by
    // default.
    alarm(10);  // a FIFO that blocked the open would end the test here
    for (const auto& n : names) {
        for (const auto& w : ways) {
            SCOPED_TRACE(n.name + " by " + w.way);
            std::uint64_t start = elapsed();
            std::string way = w.way;
            int result;
            if (way == "open") result = dos_open(n.name.c_str(), 0);
            else if (way == "open read/write") result = dos_open(n.name.c_str(), 2);
            else if (way == "create") result = dos_create(n.name.c_str());
            else {
                text_stream s;
                assign_text_file(s, n.name.c_str());
                result = way == "text input" ? text_reset(s) : way == "text append" ? text_append(s) : text_rewrite(s);
                // 65535 is the text driver's result for a reported failure. A plain missing file
                // gives 2 instead, as OpenResults checks.
                EXPECT_EQ(result, 65535);
                EXPECT_EQ(s.mode, TEXT_CLOSED);
                // The stream's handle replaces the result here, so the check for -1 below serves
                // the text ways and the direct ways alike.
                result = s.handle;
            }
            EXPECT_EQ(result, -1);
            // A single pause takes 3000 ms, so staying below 1000 shows that there was none.
            EXPECT_LT(elapsed() - start, 1000u);
            EXPECT_STREQ(files.not_a_file, n.what);
            EXPECT_EQ(files.last_dos_error, 5);
            std::string upper;
            // The report carries the same words as not_a_file, but in capitals.
            for (const char* c = n.what; *c; ++c) upper += static_cast<char>(std::toupper(*c));
            EXPECT_EQ(reports(), std::vector<std::string>{report(upper.c_str(), n.name, w.op == OP_OPEN ? "OPEN" : "CREAT")});
        }
    }
    alarm(0);
    // The attempts to create must not have replaced the directory or the pipe with a plain file.
    EXPECT_TRUE(std::filesystem::is_directory(t.file("SUB")));
    EXPECT_TRUE(std::filesystem::is_fifo(t.file("PIPE")));

    // The next name handed to the layer starts afresh.
    EXPECT_EQ(dos_open(t.file("MISSING").c_str(), 0), -1);
    EXPECT_EQ(files.not_a_file, nullptr);
}

TEST_F(files_test, NamesAreKeptWholeAndCleaned) {
    // A name of only blanks and control codes is never handed to DOS.
    std::filesystem::path saved = std::filesystem::current_path();
    // Working inside the temporary directory makes a file created under a blank name show up in
    // the entry count below.
    std::filesystem::current_path(t.path);
    for (const char* blank : {"   ", " \t\r\n ", ""}) {
        EXPECT_EQ(dos_open(blank, 0), -1);
        EXPECT_EQ(dos_create(blank), -1);
        dos_unlink(blank);
        EXPECT_FALSE(dos_exists(blank));
        EXPECT_EQ(files.current_file_name, "");
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(elapsed(), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path), {}), 1);  // only the trace file
    std::filesystem::current_path(saved);

    // A host path is kept whole (DOS names were cut to 64), also under a
    // directory of 200 characters; trailing blanks and codes go.
    std::string dir = t.path + "/" + std::string(200, 'd');
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    // The last part has 70 characters, so a cut at 64 would create a different file and the exists
    // check on the full name would fail.
    std::string name = dir + "/" + std::string(70, 'N');
    int h = dos_create((name + " \r").c_str());
    ASSERT_GE(h, 0);
    dos_close(h);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(files.current_file_name, name);
    EXPECT_EQ(clean_file_name("USERS \x01\x1F "), "USERS");
    EXPECT_TRUE(reports().empty());

    // A name longer than the system takes is refused at once with its name
    // (no cut name that could be another file, no retries), as is a
    // component longer than a directory entry.
    for (const std::string& too_long :
         {dir + "/" + std::string(PATH_MAX, 'x'), dir + "/" + std::string(NAME_MAX + 1, 'y')}) {
        std::uint64_t before = elapsed();
        EXPECT_EQ(dos_open(too_long.c_str(), 0), -1);
        EXPECT_EQ(dos_create(too_long.c_str()), -1);
        EXPECT_STREQ(files.not_a_file, "a name longer than the system allows");
        // The error number is the one for a missing directory, but unlike that case no time
        // passes, so the two are told apart by not_a_file and the clock.
        EXPECT_EQ(files.last_dos_error, 3);
        EXPECT_EQ(elapsed(), before);
    }
    std::vector<std::string> said = reports();
    ASSERT_FALSE(said.empty());
    // The match ends after the directory, so the test does not depend on how much of the overlong
    // name the report shows.
    EXPECT_NE(said.back().find("[A NAME LONGER THAN THE SYSTEM ALLOWS] on file [" + dir), std::string::npos)
        << said.back();
}

TEST_F(files_test, HandleNamesForHandlesTwoToTen) {
    write_file(t.file("A.DAT"), "a");
    int h = dos_open(t.file("A.DAT").c_str(), 0);
    ASSERT_GE(h, 2);
    ASSERT_LE(h, 10);
    EXPECT_EQ(files.handle_names[h], t.file("A.DAT"));
    // This makes OTHER the current file name. The check that follows then proves that the name of
    // h comes from the handle table and not from the current name.
    dos_exists(t.file("OTHER").c_str());
    EXPECT_EQ(handle_file_name(h), t.file("A.DAT"));

    // Push the next handle above 10: it works, but is not named.
    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() < 10) fillers.push_back(::open("/dev/null", O_RDONLY));
    int high = dos_open(t.file("A.DAT").c_str(), 0);
    ASSERT_GT(high, 10);
    char c = 0;
    EXPECT_EQ(dos_read(high, &c, 1), 1);
    EXPECT_EQ(c, 'a');
    dos_exists(t.file("OTHER").c_str());
    // A handle without an entry in the table answers with the current file name, here the one just
    // set by dos_exists, even though the handle belongs to A.DAT.
    EXPECT_EQ(handle_file_name(high), t.file("OTHER"));
    dos_close(high);
    for (int f : fillers) ::close(f);
    dos_close(h);
}

TEST_F(files_test, ReadsWritesAndSeeks) {
    int h = dos_create(t.file("REC.DAT").c_str());
    ASSERT_GE(h, 0);
    dos_write(h, "0123456789", 10);
    EXPECT_FALSE(files.write_short);
    // The two numbers are multiplied, 2 * 3 = 6, and the product is the offset from the start of
    // the file.
    EXPECT_TRUE(dos_rseek(h, 2, 3, 0));
    EXPECT_EQ(dos_seek_result(), 6u);
    char buf[8] = {};
    // Eight bytes are asked for and four are left behind offset 6. Running into the end of the
    // file is a short count, not a reported error.
    EXPECT_EQ(dos_read(h, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_TRUE(dos_lseek(h, 0, 2));
    EXPECT_EQ(dos_seek_result(), 10u);
    // Record arithmetic is unsigned 32-bit: 65535 records of 65535 bytes.
    EXPECT_TRUE(dos_rseek(h, 65535, 65535, 0));
    // 65535 * 65535 is 4294836225, which still fits 32 unsigned bits but would be negative in a
    // signed number. Seeking past the end of the file succeeds.
    EXPECT_EQ(dos_seek_result(), 4294836225u);
    EXPECT_TRUE(reports().empty());

    // A seek report names the current file name, not the file of the handle.
    EXPECT_TRUE(dos_lseek(h, 5, 0));
    dos_exists(t.file("OTHER").c_str());
    // From position 5 a step of -100 would land before the start of the file, so the seek fails.
    EXPECT_FALSE(dos_lseek(h, -100, 1));
    EXPECT_EQ(reports(), std::vector<std::string>{report("31", t.file("OTHER"), "LSEEK")});
    dos_close(h);

    // A write on a handle open for reading fails: reported, and short.
    write_file(t.file("RO.DAT"), "x");
    h = dos_open(t.file("RO.DAT").c_str(), 0);
    EXPECT_EQ(dos_write_count(h, "abc", 3), -1);
    // The flag lets callers notice a failed write without looking at a count. It was false after
    // the complete write above.
    EXPECT_TRUE(files.write_short);
    EXPECT_EQ(reports(), std::vector<std::string>{report("6", t.file("RO.DAT"), "WRITE")});
    dos_close(h);

    dos_create_empty(t.file("EMPTY").c_str());
    EXPECT_EQ(read_file(t.file("EMPTY")), "");
    EXPECT_TRUE(dos_exists(t.file("EMPTY").c_str()));
    dos_unlink(t.file("EMPTY").c_str());
    EXPECT_FALSE(dos_exists(t.file("EMPTY").c_str()));
    dos_unlink(t.file("EMPTY").c_str());  // silent
    EXPECT_TRUE(dos_exists(t.path.c_str()));  // directories are found too
    EXPECT_TRUE(reports().empty());
}

TEST_F(files_test, AppendGoesBeforeTheCtrlZOfTheLastBlock) {
    std::string block(128, 'x');
    // In the first case the Ctrl-Z is at offset 131 of 146 bytes: the file is cut there and
    // everything behind it is lost. In the second the Ctrl-Z at offset 2 of 203 bytes lies outside
    // the last 128, so it stays and the text goes to the very end. With several in a row, the
    // first one counts.
    struct {
        const char* what;
        std::string before;  // nullptr-like: "<missing>" means no file
        std::string after;
    } cases[] = {
        {"letters, Ctrl-Z, more bytes", block + "ABC\x1A" "DEFGHIJKLMNOPQ", block + "ABCNEW\r\n"},
        {"Ctrl-Z only in an earlier block", "AB\x1A" + std::string(200, 'y'), "AB\x1A" + std::string(200, 'y') + "NEW\r\n"},
        {"no Ctrl-Z", "OLD\r\n", "OLD\r\nNEW\r\n"},
        {"Ctrl-Z first", "\x1A\x1A\x1A", "NEW\r\n"},
        {"empty file", "", "NEW\r\n"},
        {"missing file", "<missing>", "NEW\r\n"},
    };
    for (const auto& c : cases) {
        std::string path = t.file("LOG.TXT");
        // The file left by the previous case has to go, or the missing-file case would append to
        // it.
        std::filesystem::remove(path);
        if (c.before != "<missing>") write_file(path, c.before);
        text_stream s;
        assign_text_file(s, path.c_str());
        // Append creates a missing file and still returns 0, where text_reset would return 2.
        ASSERT_EQ(text_append(s), 0) << c.what;
        text_write_line(s, "NEW");
        text_close(s);
        EXPECT_EQ(read_file(path), c.after) << c.what;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(files_test, TextOutputIsBufferedIn128ByteBlocks) {
    std::string path = t.file("OUT.TXT");
    text_stream s;
    assign_text_file(s, path.c_str());
    EXPECT_EQ(files.current_file_name, path);
    ASSERT_EQ(text_rewrite(s), 0);
    text_write(s, std::string(127, 'a'));
    // 127 bytes do not fill the buffer, so nothing has reached the file yet.
    EXPECT_EQ(read_file(path).size(), 0u);
    text_write(s, "bc");
    // The "b" completes the block of 128, which is written at once, while the "c" waits in the
    // buffer for the next block or the close.
    EXPECT_EQ(read_file(path).size(), 128u);
    text_write_line(s, "");
    text_close(s);
    EXPECT_EQ(read_file(path), std::string(127, 'a') + "bc\r\n");
    text_close(s);  // closing twice does nothing

    // A copy of a stream keeps its own buffer.
    text_stream a;
    assign_text_file(a, path.c_str());
    text_stream b = a;
    // buf points into the stream's own buffer, so a plain member-by-member copy would leave b
    // using the storage of a.
    EXPECT_EQ(b.buf, b.buffer);
}

TEST_F(files_test, OpenResults) {
    write_file(t.file("HERE.TXT"), "x");
    // Mode 0 is reset, 1 rewrite and 2 append. The result 2 means a missing file, and a blank name
    // counts as one. A missing directory gives 65535 in all three modes.
    struct { std::string name; int mode; std::uint16_t result; } cases[] = {
        {t.file("HERE.TXT"), 0, 0},
        {t.file("GONE.TXT"), 0, 2},
        {t.file("NODIR/GONE.TXT"), 0, 65535},
        {"   ", 0, 2},
        {t.file("NEW.TXT"), 1, 0},
        {t.file("NODIR/NEW.TXT"), 1, 65535},
        {t.file("NODIR/NEW.TXT"), 2, 65535},
    };
    for (const auto& c : cases) {
        text_stream s;
        assign_text_file(s, c.name.c_str());
        std::uint16_t r = c.mode == 0 ? text_reset(s) : c.mode == 1 ? text_rewrite(s) : text_append(s);
        EXPECT_EQ(r, c.result) << c.name << " mode " << c.mode;
        // A failed open must leave no half-open stream: a nonzero result goes with the closed mode
        // and a negative handle.
        EXPECT_EQ(s.mode == TEXT_CLOSED, r != 0);
        EXPECT_EQ(s.handle >= 0, r == 0);
        text_close(s);
    }
}

TEST_F(files_test, WritingFailsInTheRuntime) {
    struct { const char* what; int number; } cases[] = {
        {"closed", platform::RTE_FILE_NOT_OPEN},
        {"input", platform::RTE_FILE_NOT_OUTPUT},
        {"disk full", platform::RTE_DISK_WRITE},
    };
    write_file(t.file("IN.TXT"), "x");
    for (const auto& c : cases) {
        text_stream s;
        std::string what = c.what;
        assign_text_file(s, t.file(what == "input" ? "IN.TXT" : "FULL.TXT").c_str());
        if (what == "input") text_reset(s);
        if (what == "disk full") {
            // The file is created while there is still room, so the open succeeds and the failure
            // comes from the write.
            ASSERT_EQ(text_rewrite(s), 0);
        }
        try {
            // Declared inside the try block, the full disk is gone before the handler runs,
            // because unwinding destroys it. The close and the later report lines work on a normal
            // disk again.
            std::unique_ptr<testing_support::full_disk> full;
            if (what == "disk full") full = std::make_unique<testing_support::full_disk>();
            // 200 bytes are more than the 128-byte buffer holds, so the write has to reach the
            // disk during this call instead of waiting for the close.
            text_write(s, std::string(200, 'z'));
            FAIL() << c.what;
        } catch (const platform::runtime_fault& f) {
            EXPECT_EQ(f.number, c.number) << c.what;
        }
        text_close(s);  // the dropped buffer does not fail again
    }
    // Writing to a closed or an input stream raises the fault without a report. The failed disk
    // write does both.
    EXPECT_EQ(reports(), std::vector<std::string>{report("29", t.file("FULL.TXT"), "WRITE")});
}

TEST_F(files_test, ReadTextLine) {
    // The limit includes one place for the end of the text, so 4 yields three characters and
    // "ABCDEFG" comes as ABC, DEF and G. When a line fills the limit exactly, its CR LF is
    // consumed with it and no empty line follows. Reading goes on behind a Ctrl-Z, which is why
    // "CD" still arrives.
    struct {
        const char* what;
        std::string bytes;
        std::size_t limit;
        std::vector<std::string> lines;  // until and including the first Ctrl-Z
    } cases[] = {
        {"A CR LF B", "A\r\nB", 256, {"A", "B", "\x1A"}},
        {"empty line is empty", "\r\n\nX\n", 256, {"", "", "X", "\x1A"}},
        {"Ctrl-Z ends the line and is consumed", "AB\x1A" "CD\x1A", 256, {"AB", "CD", "\x1A"}},
        {"control codes kept, CR dropped", "a\tb\rc\n", 256, {"a\tbc", "\x1A"}},
        {"long line continues", "ABCDEFG\r\n", 4, {"ABC", "DEF", "G", "\x1A"}},
        {"full line then its end", "ABC\r\nD", 4, {"ABC", "D", "\x1A"}},
        {"across refills", std::string(300, 'q') + "\r\nEND", 256, {std::string(255, 'q'), std::string(45, 'q'), "END", "\x1A"}},
    };
    for (const auto& c : cases) {
        write_file(t.file("IN.TXT"), c.bytes);
        text_stream s;
        assign_text_file(s, t.file("IN.TXT").c_str());
        ASSERT_EQ(text_reset(s), 0);
        std::vector<std::string> got;
        sstr line;
        do {
            read_text_line(s, line, c.limit);
            got.push_back(line.str());
        } while (line != "\x1A" && got.size() < 10);
        read_text_line(s, line, c.limit);
        EXPECT_EQ(line, "\x1A") << c.what << ": the end stays the end";
        text_close(s);
        EXPECT_EQ(got, c.lines) << c.what;
    }
}

TEST_F(files_test, TextReadLineKeepsLimitAndSkipsTheRest) {
    // Here the limit is the number of characters kept: 3 keeps ABC, and DEFGH is skipped up to the
    // line end, where read_text_line would return it as further lines. A lone CR ends a line here
    // too, and a Ctrl-Z ends the file for good, so the C behind it is not read.
    struct {
        const char* what;
        std::string bytes;
        std::size_t limit;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF lines", "ONE\r\nTWO\r\n", 255, {"ONE", "TWO"}},
        {"last line without end", "ONE\r\nTWO", 255, {"ONE", "TWO"}},
        {"rest skipped", "ABCDEFGH\r\nIJ\nKLMNOP", 3, {"ABC", "IJ", "KLM"}},
        {"LF and lone CR end lines", "A\nB\rC", 255, {"A", "B", "C"}},
        {"Ctrl-Z is the end", "A\r\nB\x1A" "C\r\n", 255, {"A", "B"}},
        {"empty lines", "\r\n\r\n", 255, {"", ""}},
    };
    for (const auto& c : cases) {
        write_file(t.file("IN.TXT"), c.bytes);
        text_stream s;
        assign_text_file(s, t.file("IN.TXT").c_str());
        ASSERT_EQ(text_reset(s), 0);
        std::vector<std::string> got;
        sstr line;
        while (text_read_line(s, line, c.limit) && got.size() < 10) got.push_back(line.str());
        EXPECT_TRUE(text_eof(s));
        // Reading a character at the end yields Ctrl-Z, also when the file itself contains none.
        EXPECT_EQ(text_read_char(s), '\x1A');
        text_close(s);
        EXPECT_EQ(got, c.lines) << c.what;
    }
}

TEST_F(files_test, DosMemoryBudget) {
    // The budget is 4096 paragraphs of 16 bytes, and the reset is what puts the new value into
    // force.
    setenv("DOOR_DOS_MEMORY", "65536", 1);
    platform::dos_memory_reset();
    void* block = nullptr;
    dos_getmem(block, 65520);  // 4095 paragraphs
    ASSERT_NE(block, nullptr);
    // 65536 - 65520 leaves 16 bytes, so the block costs nothing beyond its own size.
    EXPECT_EQ(dos_maxavail(), 16u);
    void* small = nullptr;
    dos_getmem(small, 1);
    // One byte takes a whole paragraph of 16, which uses up the rest.
    EXPECT_EQ(dos_maxavail(), 0u);
    dos_freemem(small);
    EXPECT_EQ(small, nullptr);
    dos_freemem(small);  // a cleared pointer is left alone
    dos_freemem(block);
    EXPECT_EQ(block, nullptr);
    // Both blocks have gone back in full, the small one with its whole paragraph.
    EXPECT_EQ(dos_maxavail(), 65536u);
}

TEST_F(files_test, BiosMillisecondsAndWaits) {
    // 10:30:00 is 688 205 BIOS ticks after midnight.
    EXPECT_EQ(bios_milliseconds(), 688205u * 55);
    std::uint64_t start = elapsed();
    wait_milliseconds(3000);
    EXPECT_GT(elapsed() - start, 3000u);
    // The wait ends on a tick, so it may run over by up to one step of 55 ms, with 10 ms more
    // allowed for the polling.
    EXPECT_LE(elapsed() - start, 3000u + 55 + 10);

    // A wait that spans midnight ends when the clock comes round.
    platform::use_virtual_clock({2026, 12, 22, 23, 59, 59, 90});
    wait_milliseconds(60000);
    // Midnight is less than a second away. The tick count falls back there, and the wait gives up
    // instead of running its full 60000 ms.
    EXPECT_LT(platform::virtual_elapsed_ms(), 1000u);
    EXPECT_EQ(platform::now().day, 23);
}
