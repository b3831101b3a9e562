// The debug trace: switched on by QNLDEBUG=ON only, the trace file opened
// for appending, trace lines and the transcript going to it while it is open.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "io/console.h"
#include "platform/process.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/trace.h"
#include "tests/common/testing.h"

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

struct trace_test : ::testing::Test {
    temp_dir t;
    void SetUp() override {
        // The switches are cleared before trace_init, which reads QNLDEBUG; a value left in the
        // environment would start a test with tracing on. The virtual clock lets the tests measure
        // the pause of an error report without waiting for it.
        unsetenv("QNLDEBUG");
        unsetenv("DOOR_DRIVE_C");
        setenv("DOOR_ROWS", "25", 1);
        platform::use_virtual_clock(testing_support::default_start());
        console_init();
        files_init();
        trace_init();
    }
    void TearDown() override {
        // The trace is closed while the directory member still exists, since the members go only
        // after TearDown.
        close_trace_file();
        unsetenv("QNLDEBUG");
        unsetenv("DOOR_DRIVE_C");
        unsetenv("DOOR_ROWS");
    }
    // The local screen as text, one line per row, trailing blanks dropped.
    static std::string screen() {
        std::string all;
        for (int r = 1; r <= platform::screen_rows(); ++r) {
            std::string row(platform::screen_row_text(r));
            while (!row.empty() && row.back() == ' ') row.pop_back();
            // Rows that are blank throughout leave no line, so a comparison says nothing about
            // gaps between rows.
            if (!row.empty()) all += row + "\n";
        }
        return all;
    }
};

}  // namespace

TEST_F(trace_test, OnlyUpperCaseOnSwitchesTracingOn) {
    // The value is compared exactly: other letter case or a trailing blank leaves tracing off. The
    // null entry stands for a variable that is not set.
    struct { const char* value; bool on; } cases[] = {
        {nullptr, false}, {"", false}, {"on", false}, {"On", false}, {"ON ", false}, {"OFF", false}, {"ON", true},
    };
    for (const auto& c : cases) {
        if (c.value) setenv("QNLDEBUG", c.value, 1); else unsetenv("QNLDEBUG");
        trace_init();
        EXPECT_EQ(trace.trace_on, c.on) << (c.value ? c.value : "unset");
        // The switch alone opens no file; that takes open_trace_file.
        EXPECT_FALSE(trace.trace_file_open);
    }
}

TEST_F(trace_test, TheFileCollectsLinesAndTranscriptAndKeepsWhatWasThere) {
    // The old file ends with an end-of-file marker. Appending has to start over that byte, as the
    // expected text shows, because DOS text readers would stop there and miss the new lines.
    write_file(t.file("DEBUG3.OUT"), "earlier run\r\n\x1A");
    trace.trace_file_name = t.file("DEBUG3.OUT").c_str();
    open_trace_file();
    ASSERT_TRUE(trace.trace_file_open);
    // Opening the file switches tracing on by itself, although QNLDEBUG is unset here.
    EXPECT_TRUE(trace.trace_on);

    trace_line("first line");
    // Transcript text gets no line end of its own, so the dos_exists line follows "Hello caller"
    // directly in the file.
    trace_text("Hello ");
    trace_text("caller");
    // While tracing, every dos_exists call leaves one line.
    write_file(t.file("HERE"), "");
    EXPECT_TRUE(dos_exists(t.file("HERE").c_str()));
    EXPECT_FALSE(dos_exists(t.file("GONE").c_str()));
    close_trace_file();
    EXPECT_FALSE(trace.trace_on);
    EXPECT_FALSE(trace.trace_file_open);

    // Closed: the transcript and dos_exists write nothing.
    trace_text("lost");
    dos_exists(t.file("HERE").c_str());

    open_trace_file();  // reopening appends
    trace_line("second run");
    close_trace_file();

    EXPECT_EQ(read_file(t.file("DEBUG3.OUT")),
              "earlier run\r\n"
              "first line\r\n"
              "Hello caller"
              "dos_exists(" + t.file("HERE") + ")? -> TRUE\r\n"
              "dos_exists(" + t.file("GONE") + ")? -> FALSE\r\n"
              "second run\r\n");
}

TEST_F(trace_test, ADosNameGoesThroughTheDriveMapping) {
    // With C: mapped to the test directory, the DOS name has to arrive as CAP.TXT in its TMP
    // subdirectory.
    setenv("DOOR_DRIVE_C", t.path.c_str(), 1);
    std::string tmp = t.file("TMP");
    std::filesystem::create_directory(tmp);
    trace.trace_file_name = "C:\\TMP\\CAP.TXT";
    open_trace_file();
    ASSERT_TRUE(trace.trace_file_open);
    trace_line("captured");
    close_trace_file();
    EXPECT_EQ(read_file(tmp + "/CAP.TXT"), "captured\r\n");
}

TEST_F(trace_test, AFileThatCannotBeOpenedLeavesTracingOff) {
    // Tracing is on beforehand so that the failed open has something to switch off.
    setenv("QNLDEBUG", "ON", 1);
    trace_init();
    trace.trace_file_name = "   ";  // never handed to DOS: no report
    open_trace_file();
    EXPECT_FALSE(trace.trace_on);
    EXPECT_FALSE(trace.trace_file_open);
    EXPECT_EQ(platform::virtual_elapsed_ms(), 0u);
    // Tracing was on with no file open, so the trace line went to the screen. The blank name
    // appears there as an empty one.
    EXPECT_EQ(screen(), "dos_exists()? -> FALSE\n");

    // The failed open switched tracing off, so it is switched on again, and console_init clears
    // the screen to leave only the second attempt's output.
    setenv("QNLDEBUG", "ON", 1);
    trace_init();
    console_init();
    setenv("DOOR_DRIVE_C", t.path.c_str(), 1);
    std::string name = "C:\\NODIR\\DEBUG.OUT";
    trace.trace_file_name = name.c_str();
    open_trace_file();
    EXPECT_FALSE(trace.trace_on);
    EXPECT_FALSE(trace.trace_file_open);
    EXPECT_EQ(screen(), "dos_exists(" + name + ")? -> FALSE\n"
                        " DOS error [DIR NOT FOUND] on file [" + name + "] during [CREAT]\n");
    // The DOS error report holds for at least three seconds of virtual time; the blank name above
    // drew no report and took none.
    EXPECT_GE(platform::virtual_elapsed_ms(), 3000u);
}

TEST_F(trace_test, ReportsGoBackToTheScreenWhenTheFileCloses) {
    trace.trace_file_name = t.file("DEBUG.OUT").c_str();
    open_trace_file();  // Alt-F
    report_dos_error(OP_READ, 5);
    // While the trace file is open the report goes there and not to the screen.
    EXPECT_EQ(screen(), "");
    close_trace_file();  // Alt-F again
    report_dos_error(OP_WRITE, 29);
    // A code without a text is shown as its number, here 29, whereas 5 reads ACCESS DENIED in the
    // file.
    EXPECT_EQ(screen(), " DOS error [29] on file [" + t.file("DEBUG.OUT") + "] during [WRITE]\n");
    EXPECT_EQ(read_file(t.file("DEBUG.OUT")),
              " DOS error [ACCESS DENIED] on file [" + t.file("DEBUG.OUT") + "] during [READ]\r\n");
}

TEST_F(trace_test, AFailedWriteGivesTheFileUpAndIsARuntimeFault) {
    trace.trace_file_name = t.file("DEBUG.OUT").c_str();
    open_trace_file();
    ASSERT_TRUE(trace.trace_file_open);
    try {
        // The full disk lasts only for this block, so it is over before the checks and TearDown
        // run.
        testing_support::full_disk full;
        trace_text(std::string(200, 'x'));
        FAIL() << "the write did not fail";
    } catch (const platform::runtime_fault& f) {
        EXPECT_EQ(f.number, platform::RTE_DISK_WRITE);
    }
    // The file is already given up when the fault reaches the caller, so the close in TearDown has
    // nothing left to write.
    EXPECT_FALSE(trace.trace_file_open);
    EXPECT_FALSE(trace.trace_on);
    EXPECT_EQ(trace.file.mode, TEXT_CLOSED);
}
