// The debug trace: switched on by QNLDEBUG=ON only, the trace file opened
// for appending, trace lines and the transcript going to it while it is open.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/process.h"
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
        unsetenv("QNLDEBUG");
        unsetenv("DOOR_DRIVE_C");
        platform::use_virtual_clock(testing_support::default_start());
        files_init();
        trace_init();
    }
    void TearDown() override {
        close_trace_file();
        unsetenv("QNLDEBUG");
        unsetenv("DOOR_DRIVE_C");
    }
};

}  // namespace

TEST_F(trace_test, OnlyUpperCaseOnSwitchesTracingOn) {
    struct { const char* value; bool on; } cases[] = {
        {nullptr, false}, {"", false}, {"on", false}, {"On", false}, {"ON ", false}, {"OFF", false}, {"ON", true},
    };
    for (const auto& c : cases) {
        if (c.value) setenv("QNLDEBUG", c.value, 1); else unsetenv("QNLDEBUG");
        trace_init();
        EXPECT_EQ(trace.trace_on, c.on) << (c.value ? c.value : "unset");
        EXPECT_FALSE(trace.trace_file_open);
    }
}

TEST_F(trace_test, TheFileCollectsLinesAndTranscriptAndKeepsWhatWasThere) {
    write_file(t.file("DEBUG3.OUT"), "earlier run\r\n\x1A");
    trace.trace_file_name = t.file("DEBUG3.OUT").c_str();
    open_trace_file();
    ASSERT_TRUE(trace.trace_file_open);
    EXPECT_TRUE(trace.trace_on);

    trace_line("first line");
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

TEST_F(trace_test, AFailedWriteGivesTheFileUpAndIsARuntimeFault) {
    trace.trace_file_name = "/dev/full";
    open_trace_file();
    ASSERT_TRUE(trace.trace_file_open);
    try {
        trace_text(std::string(200, 'x'));
        FAIL() << "the write did not fail";
    } catch (const platform::runtime_fault& f) {
        EXPECT_EQ(f.number, platform::RTE_DISK_WRITE);
    }
    EXPECT_FALSE(trace.trace_file_open);
    EXPECT_FALSE(trace.trace_on);
    EXPECT_EQ(trace.file.mode, TEXT_CLOSED);
}
