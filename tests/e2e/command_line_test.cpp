// The programs as a sysop first meets them: --help and --version answer on
// standard output with exit code 0 and leave nothing behind, the manual
// pages name what --help names, a wrong command line keeps the door's usage
// path without a pause nobody can end, and `make install` puts it all in
// place and `make uninstall` takes it away.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/testing.h"
#include "tests/e2e/program_run.h"

using namespace testing_support;
using program_testing::run_program;

namespace {

const char* const programs[] = {"zandrel", "pcbgen", "pcbdump", "zandrel-node"};

std::string man_page(const std::string& program) {
    return read_file(std::string(ZANDREL_SOURCE_DIR) + "/man/" + program + ".1");
}

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1]);
    return found;
}

// Options in --help ("--name"), and those a manual page describes: in its
// synopsis and in the tags of its lists (roff writes "\-\-name").
std::set<std::string> help_options(const std::string& help) { return matches(help, "(?:^|[\\s\\[|(])--([a-z][a-z-]*)"); }
std::set<std::string> man_options(const std::string& page) {
    std::string described;
    bool synopsis = false, tag = false;
    std::size_t start = 0;
    while (start < page.size()) {
        std::size_t end = page.find('\n', start);
        if (end == std::string::npos) end = page.size();
        std::string line = page.substr(start, end - start);
        start = end + 1;
        if (line.rfind(".SH", 0) == 0) synopsis = line.find("SYNOPSIS") != std::string::npos;
        if (synopsis || tag) described += line + "\n";
        tag = line.rfind(".TP", 0) == 0;
    }
    std::string plain = std::regex_replace(described, std::regex("\\\\-"), "-");
    return matches(plain, "(?:^|[\\s\\[|(\"])--([a-z][a-z-]*)");
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndLeaveNothingBehind) {
    std::string version;
    for (const char* p : programs) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(p) + " " + option);
            temp_dir cwd;
            auto r = run_program({built_program(p), option}, cwd.path);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(std::filesystem::is_empty(cwd.path)) << "no $door.err, nothing else";
            if (std::string(option) == "--help") {
                EXPECT_EQ(r.out.rfind(std::string("Usage: ") + p + " ", 0), 0u) << r.out;
                EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
            } else {
                std::smatch m;
                ASSERT_TRUE(std::regex_match(r.out, m, std::regex(std::string(p) +
                                                                  " \\(The Zandrel Message Door\\) ([0-9.]+)\n")))
                    << r.out;
                if (version.empty()) version = m[1];
                EXPECT_EQ(m[1], version) << "one release for all three";
                EXPECT_NE(man_page(p).find("\"" + std::string(p) + " " + version + "\""), std::string::npos)
                    << "the manual page's title names the release";
            }
        }
    }
}

// The manual page and --help describe the same options, and every
// environment setting of the door's --help is in its manual page.
TEST(CommandLine, ManualPagesNameEveryOptionHelpNames) {
    for (const char* p : programs) {
        SCOPED_TRACE(p);
        auto help = run_program({built_program(p), "--help"}).out;
        std::string page = man_page(p);
        EXPECT_EQ(help_options(help), man_options(page));
        EXPECT_GE(help_options(help).size(), 2u);
    }
    auto help = run_program({built_program("zandrel"), "--help"}).out;
    std::string page = man_page("zandrel");
    for (const std::string& variable : matches(help, "\\b((?:DOOR_[A-Z]+|[A-Z][A-Z_]{3,})(?=[\\s,:]))")) {
        if (variable == "DOOR" || variable == "LOCAL" || variable == "SYSTEM_DIR" || variable == "RUN_MODE" ||
            variable == "PCBOARD" || variable == "EXTUSER" || variable == "CONFINFO" || variable == "DOOR.CFG")
            continue;
        // DOOR_COMn is ".BI DOOR_COM n" in roff, DOOR_DRIVE_X ".BI DOOR_DRIVE_ X".
        std::string roff_name = std::regex_replace(variable, std::regex("(n|X)$"), "");
        EXPECT_NE(page.find(roff_name), std::string::npos) << variable;
    }
}

// On a terminal, --help neither draws the local screen nor leaves the
// terminal in raw mode.
TEST(CommandLine, HelpOnATerminalLeavesTheTerminalAlone) {
    int master = -1, slave = -1;
    char name[256];
    struct winsize ws = {25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, &ws), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    auto r = run_program({built_program("zandrel"), "--help"}, ".", {}, 20, name);
    EXPECT_EQ(r.status, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no screen drawn";
    EXPECT_NE(r.out.find("DOOR_CONSOLE"), std::string::npos);
    close(slave);
    close(master);
}

// A wrong command line: the usage (on standard error, as no sysop terminal
// shows the local screen), the report in $door.err, exit 99, and no
// 15-second wait for a key nobody can press.
TEST(CommandLine, WrongArgumentsKeepTheUsagePathWithoutAPause) {
    const std::vector<std::vector<std::string>> wrong = {{}, {"DOOR.CFG"}, {"--bogus", "x"}, {"--attach"}};
    for (const auto& args : wrong) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        temp_dir cwd;
        std::vector<std::string> argv{built_program("zandrel")};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_program(argv, cwd.path, {}, 10);
        ASSERT_FALSE(r.hung) << "still waiting for a key";
        EXPECT_EQ(r.status, 99);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: zandrel DOOR.CFG SYSTEM_DIR"), std::string::npos) << r.err;
        EXPECT_NE(read_file(cwd.file("$door.err")).find(" Error:  Invalid command parameters\r\n"), std::string::npos);
    }
}

// `make install` with DESTDIR and PREFIX puts the programs, the manual pages
// (which man renders without a warning), the guide and the wrapper in place;
// `make uninstall` with the same settings leaves no file behind. The install
// step is the one `make install` runs once the programs are built (the test
// does not build them again, nor configure, while other tests run).
TEST(CommandLine, MakeInstallAndUninstall) {
    if (std::system("command -v make >/dev/null && command -v man >/dev/null") != 0) GTEST_SKIP() << "no make or man";
    temp_dir dest;
    const std::string make = "make -s -C " + std::string(ZANDREL_SOURCE_DIR) + " BUILD=" + ZANDREL_BINARY_DIR +
                             " PREFIX=/opt/zandrel DESTDIR=" + dest.path;
    const std::string install = "DESTDIR=" + dest.path + " cmake --install " + ZANDREL_BINARY_DIR +
                                " --prefix /opt/zandrel >/dev/null 2>&1";
    std::string recipe = read_file(std::string(ZANDREL_SOURCE_DIR) + "/Makefile");
    ASSERT_NE(recipe.find("install: programs\n\t@DESTDIR=\"$(DESTDIR)\" cmake --install $(BUILD) --prefix \"$(PREFIX)\""),
              std::string::npos)
        << "the Makefile's install step is this one";
    ASSERT_EQ(std::system(install.c_str()), 0);
    const std::string root = dest.path + "/opt/zandrel";
    for (const char* p : programs) {
        SCOPED_TRACE(p);
        auto r = run_program({root + "/bin/" + p, "--version"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("The Zandrel Message Door"), std::string::npos);
        std::string page = root + "/share/man/man1/" + p + ".1";
        ASSERT_TRUE(file_exists(page));
        auto m = run_program({"/bin/sh", "-c", "man --warnings -l " + page}, ".", {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
        EXPECT_EQ(m.status, 0);
        EXPECT_EQ(m.err, "");
        EXPECT_NE(m.out.find("NAME"), std::string::npos);
        EXPECT_NE(m.out.find("EXIT STATUS"), std::string::npos);
    }
    EXPECT_TRUE(file_exists(root + "/share/doc/zandrel/sysop-guide.md"));
    // The web page, without the xterm.js that npm puts beside it.
    for (const char* f : {"index.html", "zandrel-web.js", "package.json", "package-lock.json"})
        EXPECT_TRUE(file_exists(root + "/share/zandrel/web/" + f)) << f;
    EXPECT_FALSE(std::filesystem::exists(root + "/share/zandrel/web/node_modules"));
    EXPECT_TRUE(file_exists(root + "/share/doc/zandrel/LICENSE"));
    // The units name the installed wrapper and settings file.
    std::string service = read_file(root + "/lib/systemd/system/zandrel@.service");
    EXPECT_NE(service.find("ExecStart=/opt/zandrel/bin/zandrel-node "), std::string::npos) << service;
    EXPECT_NE(service.find("EnvironmentFile=/etc/opt/zandrel/default/zandrel\n"), std::string::npos) << service;
    EXPECT_TRUE(file_exists(root + "/lib/systemd/system/zandrel.socket"));
    EXPECT_TRUE(file_exists(dest.path + "/etc/opt/zandrel/default/zandrel"));

    ASSERT_EQ(std::system((make + " uninstall >/dev/null 2>&1").c_str()), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dest.path))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

}  // namespace
