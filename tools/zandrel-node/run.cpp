// zandrel-node: finding the door and pcbgen, and running them.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/zandrel-node/node.h"

namespace node_wrapper {

namespace {

volatile sig_atomic_t running_child = 0;

// A stop asked of the wrapper (the service stopped, the sysop's Ctrl-C) is
// passed on to the program it runs, which ends its call as it ends one; the
// wrapper lives on to log the end and free the node.
void pass_on(int sig) {
    if (running_child > 0) kill(static_cast<pid_t>(running_child), sig);
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string own_directory() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string self(buf, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

}  // namespace

std::string program_path(const std::string& bindir, const std::string& name) {
    if (!bindir.empty()) return bindir + "/" + name;
    std::string here = own_directory();
    if (!here.empty() && executable(here + "/" + name)) return here + "/" + name;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && executable(dir + "/" + name)) return dir + "/" + name;
        start = end + 1;
    }
    return name;
}

int run_program(const std::vector<std::string>& argv, int log_fd, bool output_to_log, std::string& problem) {
    // The child reports a failed exec through a close-on-exec pipe: an empty
    // read means the program runs.
    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) {
        problem = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    struct sigaction sa {};
    sa.sa_handler = pass_on;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        problem = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        for (int s : {SIGHUP, SIGPIPE, SIGTERM, SIGINT}) signal(s, SIG_DFL);
        if (log_fd >= 0) {
            dup2(log_fd, 2);
            if (output_to_log) dup2(log_fd, 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    running_child = pid;
    close(report[1]);
    int e = 0;
    ssize_t n;
    while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    running_child = 0;
    if (n == static_cast<ssize_t>(sizeof e)) {
        problem = "cannot start " + argv[0] + ": " + std::strerror(e);
        return -1;
    }
    return status;
}

}  // namespace node_wrapper
