// The Debian package installed on this machine for real (needs root): built
// by `make deb` (version N) and by `scripts/deb --next` (N+1, the same tree
// with the version one up). A clean install, remove and purge leave no file
// behind; then a system made as the guide's socket-unit recipe makes it,
// comments left through the installed service's own command line, N+1
// installed over it, and the system, its messages and the sysop's settings
// come through the upgrade, the remove and the purge untouched. Whatever
// happens, the package is purged at the end and the machine left as it was.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/guide_harness.h"
#include "tests/e2e/socket_unit.h"

namespace {

namespace fs = std::filesystem;
using namespace guide_testing;
using namespace unit_testing;

const std::string home = "/var/lib/zandrel";
const std::string settings_file = "/etc/default/zandrel";
const std::string unit_dir = "/lib/systemd/system";

std::string shell(const std::string& cmd, int* status = nullptr) {
    return program_testing::command_output(cmd + " 2>&1", status);
}

// The package's state in dpkg's database: "installed", "config-files" or "".
std::string package_state() {
    std::string s = shell("dpkg-query -W -f='${db:Status-Status}' zandrel");
    return s.find(' ') == std::string::npos && s.find("no packages") == std::string::npos ? s : std::string();
}

std::string package_of(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename();
        if (name.rfind("zandrel_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".deb") return e.path();
    }
    return "";
}

bool user_exists() { return getpwnam("zandrel") != nullptr; }

// Every file and directory under root with its kind, mode, owner and
// content: what a sysop's system is.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
        if (S_ISREG(st.st_mode)) what += " " + read_file(it->path());
        files[it->path()] = what;
    }
    return files;
}

// dpkg's frontend lock, held for a whole test the way apt holds it while it
// runs dpkg (which is told so by DPKG_FRONTEND_LOCKED): another package
// manager at work on the machine (apt's daily run, a second package test) is
// waited for, up to five minutes, instead of making the test's dpkg fail at
// once on the lock, and nothing else installs or removes packages while the
// test does.
struct dpkg_frontend_locked {
    int fd = -1;
    dpkg_frontend_locked() {
        fd = open("/var/lib/dpkg/lock-frontend", O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        if (fd < 0) {
            ADD_FAILURE() << "dpkg's frontend lock cannot be opened: " << std::strerror(errno);
            return;
        }
        struct sigaction quiet {}, saved {};
        quiet.sa_handler = [](int) {};  // only ends the wait below (no SA_RESTART)
        sigaction(SIGALRM, &quiet, &saved);
        alarm(300);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const int taken = fcntl(fd, F_SETLKW, &whole);
        const int error = errno;
        alarm(0);
        sigaction(SIGALRM, &saved, nullptr);
        if (taken != 0) {
            ADD_FAILURE() << "dpkg's frontend lock stayed held by another process: " << std::strerror(error);
            close(fd);
            fd = -1;
            return;
        }
        setenv("DPKG_FRONTEND_LOCKED", "1", 1);
    }
    ~dpkg_frontend_locked() {
        if (fd < 0) return;
        unsetenv("DPKG_FRONTEND_LOCKED");
        close(fd);
    }
    dpkg_frontend_locked(const dpkg_frontend_locked&) = delete;
    dpkg_frontend_locked& operator=(const dpkg_frontend_locked&) = delete;
};

// Purges the package, whatever state it was left in, and takes away what
// the test itself made: the system in /var/lib/zandrel and the user, when
// neither was there before.
struct machine_restored {
    bool had_user = user_exists();
    bool had_home = fs::exists(home);
    ~machine_restored() {
        if (!package_state().empty()) shell("dpkg -P zandrel");
        if (!had_home) {
            std::error_code ec;
            fs::remove_all(home, ec);
        }
        if (!had_user && user_exists()) shell("userdel zandrel");
        if (!had_user && getgrnam("zandrel")) shell("groupdel zandrel");
    }
};

// dpkg -i of a package file; the version installed after it.
std::string install(const std::string& deb) {
    int status = -1;
    std::string out = shell("dpkg -i " + shell_quote(deb), &status);
    EXPECT_EQ(status, 0) << out;
    return shell("dpkg-query -W -f='${Version}' zandrel");
}

std::vector<std::string> package_files() {
    std::vector<std::string> files;
    std::istringstream in(shell("dpkg -L zandrel"));
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l != "/." && !fs::is_directory(l)) files.push_back(l);
    return files;
}

// A caller through the installed service's own command line (the unit's
// ExecStart with the installed settings), run in the sandbox the unit puts
// it in, as far as it can be built without systemd (tests/package/
// service-sandbox): a network namespace of its own with the connection
// handed in, everything read-only but the unit's ReadWritePaths=, private
// /tmp, no home directories, the unit's user and umask, no capabilities, no
// new privileges, and the unit's system-call filter, its other calls failing
// with EPERM. Leaves one comment.
void caller_leaves_comment(const std::string& subject, const std::string& text, int calls_before) {
    std::string service = read_file(unit_dir + "/zandrel@.service");
    settings env = environment_file(read_file(unit_value(service, "EnvironmentFile")));
    temp_dir logs;
    std::string calls;
    for (const auto& c : allowed_calls(unit_values(service, "SystemCallFilter"))) calls += c + " ";
    testing_support::write_file(logs.file("calls"), calls);
    std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "--propagation", "private", "--net", "--",
                                        "/usr/bin/python3", std::string(ZANDREL_SOURCE_DIR) + "/tests/package/service-sandbox",
                                        unit_value(service, "User"), unit_value(service, "UMask"), logs.file("calls"),
                                        unit_value(service, "ReadWritePaths"), "--"};
    EXPECT_EQ(unit_value(service, "SystemCallErrorNumber"), "EPERM");
    for (const auto& w : command_words(unit_value(service, "ExecStart"), env)) command.push_back(w);
    socket_activation listener(command, env, logs.path, logs.file("activate.log"));
    std::vector<std::string> caller = guide_block("caller: socket-unit");
    ASSERT_EQ(caller.size(), 1u);
    std::string line = std::regex_replace(caller[0], std::regex("localhost 2323"),
                                          "127.0.0.1 " + std::to_string(listener.port));
    tmux_pane pane(line, "caller");
    ASSERT_TRUE(pane.wait_for("Welcome to Zandrel Demo BBS")) << pane.screen() << read_file(logs.file("activate.log"));
    leave_comment(pane, subject, text);
    EXPECT_TRUE(pane.wait_for("Connection closed by foreign host.")) << pane.screen();
    EXPECT_TRUE(wait_until([&] {
        std::string log = read_file(env["ZANDREL_SYSTEM"] + "/zandrel-node.log");
        int ended = 0;
        for (std::size_t at = log.find("door ended: 0"); at != std::string::npos; at = log.find("door ended: 0", at + 1))
            ++ended;
        return ended > calls_before;
    })) << read_file(env["ZANDREL_SYSTEM"] + "/zandrel-node.log");
}

std::string messages() { return shell("pcbdump " + home + "/MSG0"); }

class Package : public ::testing::Test {
  protected:
    std::string deb = package_of(std::string(ZANDREL_BINARY_DIR) + "/deb");
    std::string next = package_of(std::string(ZANDREL_BINARY_DIR) + "/deb-next/deb");

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "installs the package on this machine: needs root";
        ASSERT_FALSE(deb.empty()) << "no package: make deb";
        ASSERT_FALSE(next.empty()) << "no package of the next version: scripts/deb --next";
        ASSERT_EQ(package_state(), "") << "zandrel is already installed here; the test would replace it";
        ASSERT_FALSE(fs::exists(home)) << home << " is there already: the test would write into it";
        if (!have("telnet tmux systemd-socket-activate systemd-analyze unshare sudo") ||
            std::system("/usr/bin/python3 -c 'import seccomp' 2>/dev/null") != 0)
            GTEST_SKIP() << "telnet, tmux, systemd, util-linux, sudo or python3-seccomp missing";
    }
};

// Installed, the package has its files, its user and its home, and units
// that systemd takes as they are and that are not enabled; removed and
// purged, it leaves nothing.
TEST_F(Package, InstallsAndGoesWithoutATrace) {
    dpkg_frontend_locked locked;
    ASSERT_GE(locked.fd, 0);
    machine_restored restore;
    EXPECT_EQ(install(deb).empty(), false);
    std::vector<std::string> files = package_files();
    for (const char* f : {"/usr/bin/zandrel", "/usr/bin/zandrel-node", "/usr/bin/pcbgen", "/usr/bin/pcbdump",
                          "/usr/share/man/man1/zandrel-node.1.gz", "/usr/share/doc/zandrel/copyright",
                          "/usr/share/doc/zandrel/sysop-guide.md.gz", "/lib/systemd/system/zandrel.socket",
                          "/lib/systemd/system/zandrel@.service", "/etc/default/zandrel"})
        EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
    for (const auto& f : files) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_NE(read_file("/usr/share/doc/zandrel/copyright").find("The Zandrel Message Door developers"),
              std::string::npos);

    const passwd* pw = getpwnam("zandrel");
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(std::string(pw->pw_dir), home);
    struct stat st {};
    ASSERT_EQ(stat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, pw->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_FALSE(fs::exists("/etc/systemd/system/sockets.target.wants/zandrel.socket"));

    int status = -1;
    std::string verify = shell("systemd-analyze verify " + unit_dir + "/zandrel.socket " + unit_dir + "/zandrel@.service", &status);
    EXPECT_EQ(status, 0) << verify;
    EXPECT_EQ(verify, "");
    std::string rating = shell("systemd-analyze security --no-pager --offline=yes " + unit_dir + "/zandrel@.service");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rating, m, std::regex("Overall exposure level for zandrel@[^:]*: ([0-9.]+)"))) << rating;
    EXPECT_LE(std::stod(m[1]), 2.0) << rating;

    std::string out = shell("dpkg -r zandrel", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(package_state(), "config-files");
    for (const auto& f : files) EXPECT_EQ(fs::exists(f), f == settings_file) << f;
    out = shell("dpkg -P zandrel", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(package_state(), "");
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
    // The empty home goes with the package; the user stays (see postrm).
    EXPECT_FALSE(fs::exists(home));
    EXPECT_TRUE(user_exists());
}

// Version N with a system and messages, N+1 installed over it: the system,
// its messages and the sysop's settings untouched, and the door runs; after
// remove and purge the system is still there, as it was.
TEST_F(Package, AnUpgradeKeepsTheSystemAndItsMessages) {
    dpkg_frontend_locked locked;
    ASSERT_GE(locked.fd, 0);
    machine_restored restore;
    std::string first = install(deb);
    // The guide's recipe, as root, all but the systemctl line.
    for (const auto& l : guide_block("recipe: socket-unit")) {
        if (l.find("systemctl") != std::string::npos) continue;
        int status = -1;
        std::string out = shell("cd / && " + l, &status);
        ASSERT_EQ(status, 0) << l << "\n" << out;
    }
    ASSERT_TRUE(fs::exists(home + "/NODE4/PCBOARD.DAT"));
    caller_leaves_comment("Before the upgrade", "Stored by version N.", 0);
    ASSERT_NE(messages().find("| Stored by version N."), std::string::npos) << messages();
    // The sysop's own settings in the settings file: other nodes, and a
    // console to attach to, open to the system's group (a chown the
    // service's filter must let through).
    std::string settings = read_file(settings_file);
    settings = std::regex_replace(settings, std::regex("ZANDREL_NODES=1-4"), "ZANDREL_NODES=2-4");
    settings += "DOOR_CONSOLE=attach\nDOOR_ATTACH_GROUP=yes\n";
    testing_support::write_file(settings_file, settings);
    auto before = snapshot(home);

    std::string second = install(next);
    EXPECT_NE(second, first);
    EXPECT_EQ(snapshot(home), before) << "the upgrade changed the system";
    EXPECT_EQ(read_file(settings_file), settings);

    caller_leaves_comment("After the upgrade", "Stored by version N+1.", 1);
    std::string dump = messages();
    EXPECT_NE(dump.find("| Stored by version N."), std::string::npos) << dump;
    EXPECT_NE(dump.find("| Stored by version N+1."), std::string::npos) << dump;
    // The sysop's node range is the one the call took, and the door
    // listened for its sysop.
    EXPECT_NE(read_file(home + "/zandrel-node.log").find("node 2: door ended: 0"), std::string::npos)
        << read_file(home + "/zandrel-node.log");
    EXPECT_NE(read_file(home + "/CALLER2").find("Sysop console: " + home + "/NODE2/"), std::string::npos)
        << read_file(home + "/CALLER2");

    before = snapshot(home);
    int status = -1;
    std::string out = shell("dpkg -r zandrel", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(snapshot(home), before) << "removing the package changed the system";
    out = shell("dpkg -P zandrel", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(snapshot(home), before) << "purging the package changed the system";
    EXPECT_FALSE(fs::exists(settings_file));
}

}  // namespace
