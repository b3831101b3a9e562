// zandrel-node: runs the Zandrel Message Door for one caller on a node of a
// PCBoard system, as a host does: takes the first free node of a range,
// writes a fresh PCBOARD.SYS for the caller when asked, runs the door in the
// system directory with the caller's line set up, logs the call's start and
// end, and sets the node free again when the call is over, however it ends.
//
//   zandrel-node [-c CALLER] [-l LINE] [-t] [-e SET] [-b BINDIR] [-f DOOR.CFG] SYSTEM [NODES]
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/zandrel-node/node.h"

using namespace node_wrapper;

namespace {

const char usage_text[] =
    "Usage: zandrel-node [-c CALLER] [-l LINE] [-t] [-e SET] [-b BINDIR] [-f DOOR.CFG] SYSTEM [NODES]\n";

const char help_text[] =
    "Runs the Zandrel Message Door for the caller on its standard input and output\n"
    "(or on LINE) on a node of a PCBoard system, as a host does, and logs the call\n"
    "to SYSTEM/zandrel-node.log with the door's standard error.\n"
    "\n"
    "  SYSTEM      the system directory (pcbgen's, or the host's); the door runs there\n"
    "  NODES       a node N or a range N-M (1-99) of a system shared by nodes\n"
    "              (see pcbgen(1)): the call takes the first free node of the range,\n"
    "              and its system directory is SYSTEM/NODEn. Without NODES the system\n"
    "              is one node, SYSTEM itself. A node is taken while its call lasts\n"
    "              (a lock on zandrel-node.lock in its directory, freed when the call\n"
    "              ends, however it ends); when every node is taken the caller is told\n"
    "              \"All nodes are busy, please call again later\" and the line ends\n"
    "  -c CALLER   stand in for the host: write a fresh PCBOARD.SYS for USERS record\n"
    "              CALLER on the node first (as pcbgen does), and set the node's\n"
    "              record in the node status file to no caller when the node is\n"
    "              taken and after the call\n"
    "  -l LINE     what the port of PCBOARD.DAT line 52 is (DOOR_COMn): stdio (the\n"
    "              default), fd:N, or a tty path, with the door's line options after\n"
    "              commas: ,telnet ,cp437 ,utf8 ,auto (see zandrel(1))\n"
    "  -t          the line speaks telnet: ,telnet after LINE (a raw TCP connection)\n"
    "  -e SET      the caller's character set: cp437 (the default), utf8 (a web page\n"
    "              with xterm.js, a UTF-8 terminal over SSH) or auto: ,SET after LINE.\n"
    "              -t and -e are there for socat's EXEC, where no comma can be written\n"
    "  -b BINDIR   where zandrel and pcbgen are (default: beside this program, else\n"
    "              the PATH)\n"
    "  -f FILE     the door configuration file (default: DOOR.CFG in SYSTEM)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "An SSH session without a terminal (ssh -T) is told \"This system needs a\n"
    "terminal: connect with ssh -t\" and ends.\n"
    "\n"
    "When the door cannot be started (no PCBOARD.DAT, no PCBOARD.SYS for the caller,\n"
    "no door program) the caller is told \"This node is not available now\" and the\n"
    "reason is logged.\n"
    "\n"
    "Exit status: the door's (0 the call ended, 99 a fatal error: see $door.err),\n"
    "2 the door was not started, 3 every node was busy, 128+N the door was killed by\n"
    "signal N.\n"
    "\n"
    "Example, a telnet listener handing each connection to the first free of four nodes:\n"
    "  socat TCP-LISTEN:2323,reuseaddr,fork EXEC:'zandrel-node -c 2 -t /srv/bbs 1-4',nofork\n";

const char not_available[] = "This node is not available now";
const char all_busy[] = "All nodes are busy, please call again later";

[[noreturn]] void usage() {
    std::fputs(usage_text, stderr);
    std::fputs("Try 'zandrel-node --help' for more information.\n", stderr);
    std::exit(2);
}

bool parse_caller(const char* text, int& caller) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 1 || v > 65535) return false;
    caller = static_cast<int>(v);
    return true;
}

// The door was not started: the caller hears it in one line, the log has the
// reason.
[[noreturn]] void not_started(const options& o, const call_log& log, const std::string& reason) {
    log.note(reason);
    if (!tell_caller(o.line, not_available)) log.note("the caller was gone before being told");
    std::exit(2);
}

// A session sshd started without a pty (ssh -T, or a command without -t):
// the caller's keys would come a line at a time and echoed by the client.
// A connection a listener hands over (a TCP socket) is no such session,
// even where the listener was started from an SSH login.
bool ssh_session_without_terminal(const options& o) {
    if (!std::getenv("SSH_CONNECTION") || std::getenv("SSH_TTY")) return false;
    if (o.line.substr(0, o.line.find(',')) != "stdio" || isatty(0)) return false;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(0, reinterpret_cast<sockaddr*>(&a), &len) == 0 && (a.ss_family == AF_INET || a.ss_family == AF_INET6))
        return false;
    return true;
}

std::string status_text(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    int code = WEXITSTATUS(status);
    if (code == 0) return "0, the caller goes back to the host";
    if (code == 99) {
        // The report is the last line of $door.err in the system directory.
        std::string last, l;
        if (FILE* f = std::fopen("$door.err", "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, f)) {
                l = buf;
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
                if (!l.empty()) last = l;
            }
            std::fclose(f);
        }
        return "99, a fatal error: " + last;
    }
    return std::to_string(code);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage_text, stdout);
            std::fputs(help_text, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zandrel-node (The Zandrel Message Door) %s\n", ZANDREL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--") == 0) break;
    }
    // A caller who hangs up hangs up this program's terminal too (under
    // telnetd or sshd): the wrapper lives on to log the call's end and free
    // the node. A write to a caller who is gone fails instead of ending it.
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    options o;
    std::string telnet, charset;
    int opt;
    while ((opt = getopt(argc, argv, "c:l:te:b:f:")) != -1) {
        switch (opt) {
        case 'c':
            if (!parse_caller(optarg, o.caller)) usage();
            break;
        case 'l': o.line = optarg; break;
        case 't': telnet = ",telnet"; break;
        case 'e':
            charset = optarg;
            if (charset != "cp437" && charset != "utf8" && charset != "auto") usage();
            charset = "," + charset;
            break;
        case 'b': o.bindir = optarg; break;
        case 'f': o.config = optarg; break;
        default: usage();
        }
    }
    if (argc - optind < 1 || argc - optind > 2) usage();
    o.line += telnet + charset;
    o.system = argv[optind];
    if (o.system.empty()) usage();
    if (o.system[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) usage();
        o.system = std::string(cwd) + "/" + o.system;
    }
    while (o.system.size() > 1 && o.system.back() == '/') o.system.pop_back();
    if (argc - optind == 2 && !parse_range(argv[optind + 1], o.first, o.last)) {
        std::fprintf(stderr, "zandrel-node: '%s' is no node nor range of nodes (N or N-M, 1-99)\n", argv[optind + 1]);
        usage();
    }
    if (!o.bindir.empty() && o.bindir.back() == '/') o.bindir.pop_back();
    if (o.config.empty()) o.config = o.system + "/DOOR.CFG";

    call_log log;
    struct stat st {};
    if (stat(o.system.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || chdir(o.system.c_str()) != 0) {
        std::fprintf(stderr, "zandrel-node: no system directory %s\n", o.system.c_str());
        not_started(o, log, "");
    }
    log.open(o.system);
    if (log.fd < 0) std::fprintf(stderr, "zandrel-node: cannot write %s/zandrel-node.log\n", o.system.c_str());

    if (ssh_session_without_terminal(o)) {
        log.note("an SSH session without a terminal (" + std::string(std::getenv("SSH_CONNECTION")) +
                 "): the caller is told to connect with ssh -t");
        tell_caller(o.line, "This system needs a terminal: connect with ssh -t");
        return 2;
    }

    int lock_fd = -1;
    std::string problem;
    int node = take_free_node(o, lock_fd, problem);
    const std::string range = o.first == o.last ? std::to_string(o.first) : std::to_string(o.first) + "-" + std::to_string(o.last);
    // No lock file could be opened at all: a fault of the system (no such
    // node, a directory the wrapper may not write), not a full house.
    if (node == -2) not_started(o, log, "cannot take a node of " + range + ": " + problem);
    if (node < 0) {
        if (!problem.empty()) log.note("cannot take a node: " + problem);
        log.note(o.last == 0 ? "the node is busy: the caller is told so" : "every node of " + range + " is busy: the caller is told so");
        if (!tell_caller(o.line, all_busy)) log.note("the caller was gone before being told");
        return 3;
    }
    log.node = std::to_string(node == 0 ? 1 : node);
    const std::string node_dir = node_directory(o, node);
    if (access((node_dir + "/PCBOARD.DAT").c_str(), R_OK) != 0)
        not_started(o, log, "no PCBOARD.DAT in " + node_dir);

    if (o.caller) {
        // The lock says no call is on the node: a record that says otherwise
        // was left by a call whose wrapper was killed.
        std::string trouble = free_node_status(node_dir);
        if (!trouble.empty()) log.note(trouble);
        // Under the node's lock: no other call writes this node's PCBOARD.SYS.
        std::vector<std::string> args = {program_path(o.bindir, "pcbgen"), o.system, "--exchange", "--caller",
                                         std::to_string(o.caller)};
        if (node) {
            args.push_back("--node");
            args.push_back(std::to_string(node));
        }
        int status = run_program(args, log.fd, true, problem);
        if (status < 0) not_started(o, log, problem);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            not_started(o, log, "no PCBOARD.SYS for caller " + std::to_string(o.caller) + ": see above");
    }

    // The port PCBOARD.DAT line 52 names (COM1 to COM8) is the line the
    // caller is on; NONE is no port, a lost carrier for a caller who is not
    // local.
    std::string port = pcboard_dat_line(node_dir, 52);
    if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '8')
        setenv(("DOOR_" + port).c_str(), o.line.c_str(), 1);
    else
        log.note("PCBOARD.DAT line 52 is '" + port + "': no port for the caller's line");

    const std::string door = program_path(o.bindir, "zandrel");
    log.note("door starts: " + door + " " + o.config + " " + node_dir + " (DOOR_" + port + "=" + o.line + ")");
    int status = run_program({door, o.config, node_dir}, log.fd, false, problem);
    if (status < 0) not_started(o, log, problem);
    // The node is free before the log says the call ended: its record says
    // no caller, and the lock goes with this process's descriptor (the
    // door's went with the door).
    std::string trouble = o.caller ? free_node_status(node_dir) : "";
    if (lock_fd >= 0) close(lock_fd);
    if (!trouble.empty()) log.note(trouble);
    log.note("door ended: " + status_text(status));
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
