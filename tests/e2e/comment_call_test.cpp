// Whole calls of the door binary on a generated system with a caller on a
// socketpair handed over as descriptor 3: the comment to the sysop is taken,
// stored and logged, and the door goes on after it (the call-back notice of
// "MG"), with either serial driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// The caller's end of the line of a running door.
struct door_call {
    pid_t pid = -1;
    int peer = -1;
    std::string seen;

    door_call(const std::string& dir) {
        signal(SIGPIPE, SIG_IGN);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            if (sv[0] != 3) close(sv[0]);  // else dup2 replaces it
            if (sv[1] != 3) {
                dup2(sv[1], 3);
                close(sv[1]);
            }
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DOOR_COM1", "fd:3", 1);
            setenv("DOOR_CONSOLE", "none", 1);
            std::string program = built_program("zandrel");
            execl(program.c_str(), program.c_str(), "DOOR.CFG", dir.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        close(sv[1]);
        peer = sv[0];
    }
    ~door_call() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (peer >= 0) close(peer);
    }
    // Reads what the door sends until one of `texts` has arrived after
    // `from`; its index, or -1 after 20 s or when the door lets go of the line.
    int wait_for_any(const std::vector<std::string>& texts, std::size_t& from) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                std::size_t at = seen.find(texts[i], from);
                if (at != std::string::npos) {
                    from = at + texts[i].size();
                    return static_cast<int>(i);
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return -1;
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
            char buf[4096];
            ssize_t n = read(peer, buf, sizeof buf);
            if (n <= 0) return -1;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }
    bool wait_for(const std::string& text, std::size_t& from) { return wait_for_any({text}, from) == 0; }
    void type(const std::string& keys) { ASSERT_EQ(write(peer, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads what the door still sends until it ends (at most 30 s), then
    // its exit code; -2 when it did not end.
    int exit_code() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(peer, buf, sizeof buf);
                if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        return -2;
    }
};

TEST(comment_call, comment_is_stored_and_logged_with_either_driver) {
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        for (const char* options : {"M", "MG"}) {
            SCOPED_TRACE(std::string(driver) + " " + options);
            temp_dir dir;
            std::string cmd = built_program("pcbgen") + " " + dir.path + " --messages 41 >/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            write_file(dir.file("DOOR.CFG"), std::string(driver) + "\r\nNEWS\r\n" + options + "\r\n");
            std::string base_before = read_file(dir.file("MSG0"));

            door_call door(dir.path);
            ASSERT_GT(door.pid, 0);
            std::size_t at = 0;
            struct step {
                const char* prompt;
                const char* answer;
            } steps[] = {
                {"Subject:", "Whole call\r"},
                {"Use Visual Editor:?", "N\r"},
                {"1: ", "first line\r"},
                {"2: ", "second line\r"},
                {"3: ", "\r"},
                {"Message Entry Command? ", "S\r"},
            };
            for (const auto& s : steps) {
                // The display file may stop at "More:" before the comment starts.
                while (s.prompt == steps[0].prompt && door.wait_for_any({"More:", s.prompt}, at) == 0) door.type("\r");
                if (s.prompt == steps[0].prompt) at = door.seen.rfind(s.prompt);
                ASSERT_TRUE(door.wait_for(s.prompt, at)) << s.prompt << "\n" << door.seen;
                door.type(s.answer);
            }
            ASSERT_TRUE(door.wait_for("Comment Left: Main Board # 42", at)) << door.seen;
            if (std::string(options) == "MG") {
                EXPECT_TRUE(door.wait_for("Call Back in 24 hours to check your access...", at)) << door.seen;
            }
            EXPECT_EQ(door.exit_code(), 0) << door.seen.substr(at);

            // The base grew by the header and one text block.
            std::string base = read_file(dir.file("MSG0"));
            ASSERT_EQ(base.size(), base_before.size() + 256);
            std::string header = base.substr(base_before.size(), 128);
            EXPECT_EQ(header[0], '~');
            EXPECT_EQ(header.substr(23, 5), "SYSOP");
            EXPECT_EQ(header.substr(83, 10), "Whole call");
            EXPECT_EQ(static_cast<unsigned char>(header[9]), 2);
            EXPECT_EQ(base.substr(base_before.size() + 128, 27), "first line\xE3second line\xE3---\xE3");
            EXPECT_EQ(base.substr(16, 6), "      ");  // not left locked
            std::string log = read_file(dir.file("CALLER"));
            EXPECT_NE(log.find("      Comment Left: Main Board # 42"), std::string::npos) << log;
        }
    }
}

}  // namespace
