// Whole calls of the door binary on a generated system: what the host handed
// over in PCBOARD.SYS comes back at the same length, byte for byte, and
// LOCAL mode never touches the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/sstr.h"
#include "tests/common/testing.h"

namespace {

using namespace testing_support;

// Runs the door on dir with the caller on standard input and output (input
// at its end), and returns its exit code. The run mode "-" is the one the
// door takes for a caller on line.
int run_door(const temp_dir& dir, const std::string& extra = "-") {
    std::string cmd = "cd " + dir.path + " && DOOR_CONSOLE=none DOOR_COM1=stdio timeout 60 " + built_program("zandrel") +
                      " DOOR.CFG " + dir.path + " " + extra + " </dev/null >" + dir.file("out.txt") + " 2>" +
                      dir.file("err.txt");
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void generate_system(const temp_dir& dir) {
    std::string cmd = built_program("pcbgen") + " " + dir.path + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_file(dir.file("DOOR.CFG"), "BIOS\r\nNEWS\r\n\r\n");
}

TEST(host_files_call, exchange_file_comes_back_whole) {
    for (std::size_t size : {128u, 144u, 1144u, 5011u}) {
        SCOPED_TRACE("PCBOARD.SYS of " + std::to_string(size) + " bytes");
        temp_dir dir;
        generate_system(dir);
        std::string original = read_file(dir.file("PCBOARD.SYS"));
        for (std::size_t i = original.size(); i < size; ++i) original += static_cast<char>(i * 7);
        original.resize(size);
        write_file(dir.file("PCBOARD.SYS"), original);
        const std::string users = read_file(dir.file("USERS"));

        EXPECT_EQ(run_door(dir), 0) << read_file(dir.file("err.txt"));
        EXPECT_EQ(read_file(dir.file("PCBOARD.SYS")), original);
        EXPECT_EQ(read_file(dir.file("USERS")), users);
        EXPECT_NE(read_file(dir.file("out.txt")).find("Welcome to"), std::string::npos);
    }
}

TEST(host_files_call, local_mode_leaves_the_exchange_file_alone) {
    temp_dir dir;
    generate_system(dir);
    std::remove(dir.file("PCBOARD.SYS").c_str());
    EXPECT_EQ(run_door(dir, "LOCAL"), 0) << read_file(dir.file("err.txt"));
    EXPECT_FALSE(file_exists(dir.file("PCBOARD.SYS")));
    EXPECT_FALSE(file_exists(dir.file("$door.err")));
}

}  // namespace
