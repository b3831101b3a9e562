// A generated PCBoard system in a temporary directory, for the tests of the
// host files. The door runs with that directory as its current directory, so
// $door.err and other work files land there too.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/call.h"
#include "platform/console/screen.h"
#include "tests/common/testing.h"

namespace host_testing {

using namespace testing_support;

// Runs the built pcbgen; options as on its command line. A test may write
// its system again with other options, so an existing one is replaced.
inline void generate(const std::string& dir, const std::string& options = "") {
    std::string cmd = built_program("pcbgen") + " " + dir + " --force --logon 10:30 " + options + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// Replaces line n (1-based) of a CR LF text file.
inline void set_line(const std::string& path, int n, const std::string& text) {
    auto lines = split_lines(read_file(path));
    if (lines.size() < static_cast<std::size_t>(n)) lines.resize(static_cast<std::size_t>(n));
    lines[static_cast<std::size_t>(n - 1)] = text;
    write_file(path, join_lines(lines));
}

// Every row of the local screen, joined with newlines.
inline std::string local_screen_text() {
    std::string s;
    for (int row = 1; row <= platform::screen_rows(); ++row) {
        s += platform::screen_row_text(row);
        s += '\n';
    }
    return s;
}

class host_system : public ::testing::Test {
protected:
    temp_dir dir;
    std::string saved_cwd;

    void SetUp() override {
        char buf[4096];
        saved_cwd = getcwd(buf, sizeof buf) ? buf : "/";
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override { (void)chdir(saved_cwd.c_str()); }

    // The door started for a call on this system (DOOR.CFG, the system
    // directory, and a run mode or LOCAL; "-" is the caller-on-line mode the
    // door also takes when no third argument is given).
    void start_door(const std::vector<std::string>& extra = {"-"}) {
        std::vector<std::string> args{"DOOR.CFG", dir.path};
        args.insert(args.end(), extra.begin(), extra.end());
        freestr(call.caller_log_name);  // the module start-up replaces the call state whole
        reset_door(args);
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    std::string door_err() const { return file_exists(path("$door.err")) ? read_file(path("$door.err")) : ""; }
};

}  // namespace host_testing
