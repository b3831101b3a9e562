// What a waiting node costs, measured on the door binary as a whole process
// from its own counters (/proc/PID/schedstat for the processor time in
// nanoseconds, /proc/PID/status for the voluntary and involuntary context
// switches, which are its wakeups, and its resident memory), over a stretch
// of real time (30 s, so that the status line's moments fall inside, unless
// --seconds says otherwise; at least 10 s):
//   - a node at an idle prompt (the comment's "Subject:"), headless;
//   - a node whose caller paused a long display with Ctrl-S;
//   - a node whose caller takes no output during a long display;
//   - a node at the idle prompt with a sysop terminal (a pty) on, with the
//     screen updates the terminal got;
//   - a node at the idle prompt listening for a sysop's attach client;
//   - 250 nodes at the idle prompt at once;
// then the echo of a typed key (median and 99th percentile from
// bench_input_echo) and a 1 MiB display to a socket that takes everything,
// through either driver, against `cat` of the same file to the same kind of
// socket, with the writes per MiB.
//
// With --before DIR (a build directory of an earlier commit, as
// scripts/bench-before makes) every figure is measured for that build's
// binaries too, in the same run. Prints one table and exits 1 when a figure
// of this build is over its limit.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/door_system.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int many_nodes = 250;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// ---------------------------------------------------------------------------
// The process's own counters.

struct counters {
    std::uint64_t cpu_ns = 0;
    std::uint64_t switches = 0;
    std::uint64_t rss_kib = 0;
};

counters read_counters(pid_t pid) {
    counters c;
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    sched >> c.cpu_ns;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        std::uint64_t v = 0;
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            status >> v;
            c.switches += v;
        } else if (key == "VmRSS:") {
            status >> v;
            c.rss_kib = v;
        }
    }
    return c;
}

// ---------------------------------------------------------------------------
// A door on a socket line, in a system directory of its own.

struct node {
    pid_t pid = -1;
    int peer = -1;         // the caller's end of the line
    int terminal = -1;     // the pty master of the sysop terminal, or -1
    int terminal_slave = -1;
    fs::path dir;
    std::size_t received = 0;
    std::string tail;      // the last bytes the caller got
};

void copy_system(const fs::path& from, const fs::path& to, const std::string& door_cfg) {
    fs::copy(from, to, fs::copy_options::recursive);
    door_bench::write_bytes(to / "DOOR.CFG", door_cfg);
}

// `attach`: the door listens for a sysop's attach client on a socket in dir.
node start_node(const std::string& binary, const fs::path& dir, bool with_terminal, bool attach = false) {
    node n;
    n.dir = dir;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    std::string console = attach ? "attach:" + (dir / "console.sock").string() : "none";
    if (with_terminal) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&n.terminal, &n.terminal_slave, nullptr, nullptr, &ws) != 0) std::abort();
        console = ttyname(n.terminal_slave);
        fcntl(n.terminal, F_SETFD, FD_CLOEXEC);
        fcntl(n.terminal_slave, F_SETFD, FD_CLOEXEC);
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(sv[1], 3);
        setenv("DOOR_CONSOLE", console.c_str(), 1);
        setenv("DOOR_COM1", "fd:3", 1);
        std::string d = dir.string();
        char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("DOOR.CFG"), d.data(),
                        const_cast<char*>("-"), nullptr};
        execv(argv[0], argv);
        _exit(121);
    }
    close(sv[1]);
    n.pid = pid;
    n.peer = sv[0];
    fcntl(n.peer, F_SETFL, O_NONBLOCK);
    if (n.terminal >= 0) fcntl(n.terminal, F_SETFL, O_NONBLOCK);
    return n;
}

void stop_node(node& n) {
    if (n.pid > 0) {
        kill(n.pid, SIGKILL);
        waitpid(n.pid, nullptr, 0);
    }
    for (int fd : {n.peer, n.terminal, n.terminal_slave})
        if (fd >= 0) close(fd);
    n = node{};
}

// Reads what the caller's end holds now; returns the bytes read.
std::size_t drain(node& n) {
    char buf[65536];
    std::size_t total = 0;
    for (;;) {
        ssize_t r = read(n.peer, buf, sizeof buf);
        if (r <= 0) break;
        total += static_cast<std::size_t>(r);
        n.tail.append(buf, static_cast<std::size_t>(r));
        if (n.tail.size() > 4096) n.tail.erase(0, n.tail.size() - 4096);
    }
    n.received += total;
    return total;
}

void drain_terminal(node& n) {
    char buf[65536];
    while (n.terminal >= 0 && read(n.terminal, buf, sizeof buf) > 0) {
    }
}

bool alive(const node& n) { return n.pid > 0 && waitpid(n.pid, nullptr, WNOHANG) == 0; }

// Reads the caller's end until `text` arrived or the time is up.
bool wait_for_text(std::vector<node*> nodes, const std::string& text, double most_seconds) {
    const auto start = clock_type::now();
    while (seconds_since(start) < most_seconds) {
        bool all = true;
        std::vector<pollfd> fds;
        for (node* n : nodes) {
            drain(*n);
            drain_terminal(*n);
            if (n->tail.find(text) == std::string::npos) {
                all = false;
                fds.push_back({n->peer, POLLIN, 0});
            }
        }
        if (all) return true;
        poll(fds.data(), fds.size(), 50);
    }
    return false;
}

// ---------------------------------------------------------------------------
// The figures.

struct state_figures {
    bool ok = false;           // the state was reached and the door stayed up
    double wakeups = 0;        // per second
    double cpu_percent = 0;    // of one core
    double rss_kib = 0;        // per node
    double updates = -1;       // screen updates per second (terminal state only)
};

// The four single-node states of one binary, measured at once.
struct single_states {
    state_figures idle, paused, stalled, terminal, attach;
};

constexpr const char* prompt_text = "Subject";
// The prompt: a short display, then the comment's subject.
constexpr const char* prompt_cfg = "INTERNAL\r\nSHORT\r\nM\r\n";

// Counts the bursts that reach a terminal: output after at least 100 ms of
// quiet is one screen update.
struct update_counter {
    clock_type::time_point last{};
    int updates = 0;
    void saw_output() {
        auto now = clock_type::now();
        if (last == clock_type::time_point{} || now - last > std::chrono::milliseconds(100)) ++updates;
        last = now;
    }
};

single_states measure_single(const std::string& bin, const fs::path& work, double seconds) {
    single_states s;
    node idle = start_node(bin, work / "idle", false);
    node paused = start_node(bin, work / "paused", false);
    node stalled = start_node(bin, work / "stalled", false);
    node term = start_node(bin, work / "terminal", true);
    node listening = start_node(bin, work / "attach", false, true);

    const bool idle_ok = wait_for_text({&idle, &term, &listening}, prompt_text, 20);
    // The pause: the caller reads nothing at first, so that the door waits
    // for the line in the middle of the display, types Ctrl-S, then takes
    // whatever still comes until the line is quiet.
    bool paused_ok = false;
    {
        const auto start = clock_type::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (write(paused.peer, "\x13", 1) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            auto quiet_since = clock_type::now();
            while (seconds_since(quiet_since) < 1.5 && seconds_since(start) < 30) {
                if (drain(paused) > 0) quiet_since = clock_type::now();
                pollfd p{paused.peer, POLLIN, 0};
                poll(&p, 1, 50);
            }
            paused_ok = paused.received < (1u << 20) && alive(paused);
        }
    }
    // The stall: the caller takes nothing; the door fills the socket and waits.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const bool stalled_ok = alive(stalled);

    std::vector<node*> all = {&idle, &paused, &stalled, &term, &listening};
    std::vector<counters> before;
    for (node* n : all) before.push_back(read_counters(n->pid));
    update_counter updates;
    const auto start = clock_type::now();
    while (seconds_since(start) < seconds) {
        pollfd fds[4] = {{idle.peer, POLLIN, 0}, {paused.peer, POLLIN, 0}, {term.terminal, POLLIN, 0},
                         {listening.peer, POLLIN, 0}};
        poll(fds, 4, 200);
        drain(idle);
        drain(paused);
        drain(listening);
        char buf[65536];
        bool got = false;
        while (read(term.terminal, buf, sizeof buf) > 0) got = true;
        if (got) updates.saw_output();
        drain(term);
    }
    const double elapsed = seconds_since(start);
    state_figures* out[] = {&s.idle, &s.paused, &s.stalled, &s.terminal, &s.attach};
    const bool listens = fs::exists(listening.dir / "console.sock");
    const bool reached[] = {idle_ok, paused_ok, stalled_ok, idle_ok, idle_ok && listens};
    for (std::size_t i = 0; i < all.size(); ++i) {
        counters after = read_counters(all[i]->pid);
        out[i]->ok = reached[i] && alive(*all[i]);
        out[i]->wakeups = static_cast<double>(after.switches - before[i].switches) / elapsed;
        out[i]->cpu_percent = 100.0 * static_cast<double>(after.cpu_ns - before[i].cpu_ns) / 1e9 / elapsed;
        out[i]->rss_kib = static_cast<double>(after.rss_kib);
    }
    s.terminal.updates = updates.updates / elapsed;
    for (node* n : all) stop_node(*n);
    return s;
}

state_figures measure_many(const std::string& bin, const fs::path& prompt_sys, const fs::path& work,
                           double seconds) {
    state_figures f;
    std::vector<node> nodes;
    nodes.reserve(many_nodes);
    fs::create_directories(work);
    for (int i = 0; i < many_nodes; ++i) {
        fs::path dir = work / ("n" + std::to_string(i));
        copy_system(prompt_sys, dir, prompt_cfg);
        nodes.push_back(start_node(bin, dir, false));
    }
    std::vector<node*> all;
    for (node& n : nodes) all.push_back(&n);
    const bool reached = wait_for_text(all, prompt_text, 60);
    std::vector<counters> before;
    for (node& n : nodes) before.push_back(read_counters(n.pid));
    const auto start = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = seconds_since(start);
    std::uint64_t cpu = 0, switches = 0, rss = 0;
    bool up = true;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        counters after = read_counters(nodes[i].pid);
        cpu += after.cpu_ns - before[i].cpu_ns;
        switches += after.switches - before[i].switches;
        rss += after.rss_kib;
        up = up && alive(nodes[i]);
    }
    f.ok = reached && up;
    f.wakeups = static_cast<double>(switches) / elapsed;
    f.cpu_percent = 100.0 * static_cast<double>(cpu) / 1e9 / elapsed;
    f.rss_kib = static_cast<double>(rss) / static_cast<double>(nodes.size());
    for (node& n : nodes) stop_node(n);
    return f;
}

// ---------------------------------------------------------------------------
// The echo of a typed key, from the echo benchmark of the same build.

struct echo_figures {
    bool ok = false;
    double median_us = 0, p99_us = 0;
};

std::optional<double> json_number(const std::string& text, const std::string& key) {
    std::size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return std::nullopt;
    at = text.find(':', at);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + 1, nullptr);
}

echo_figures measure_echo(const std::string& build_dir) {
    echo_figures e;
    const std::string program = build_dir + "/bench_input_echo";
    if (access(program.c_str(), X_OK) != 0) return e;
    const std::string cmd = program + " --benchmark_filter='BM_KeystrokeEcho/' --benchmark_format=json 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return e;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    auto median = json_number(out, "median_us"), p99 = json_number(out, "p99_us");
    if (!median || !p99) return e;
    e.ok = true;
    e.median_us = *median;
    e.p99_us = *p99;
    return e;
}

// ---------------------------------------------------------------------------
// A 1 MiB display to a socket that takes everything, against cat.

struct delivery {
    double seconds = 0;
    std::size_t bytes = 0, writes = 0;
    bool ok = false;
};

delivery deliver(const std::vector<std::string>& args, const fs::path& dir, bool on_stdout, int type) {
    int sv[2];
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    delivery d;
    const auto start = clock_type::now();
    std::thread reader([&] {
        static char buf[1 << 18];
        for (;;) {
            ssize_t r = read(sv[0], buf, sizeof buf);
            if (r <= 0) break;
            d.bytes += static_cast<std::size_t>(r);
            ++d.writes;
        }
    });
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(on_stdout ? sv[1] : null, 1);
        dup2(null, 2);
        if (!on_stdout) dup2(sv[1], 3);
        setenv("DOOR_CONSOLE", "none", 1);
        setenv("DOOR_COM1", "fd:3", 1);
        std::vector<std::string> a = args;
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(121);
    }
    close(sv[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    d.seconds = seconds_since(start);
    close(sv[0]);
    d.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return d;
}

struct display_figures {
    bool ok = false;
    double ms = 0;              // median of the runs
    double writes_per_mib = 0;
};

display_figures measure_display(const std::vector<std::string>& args, const fs::path& dir, bool on_stdout) {
    constexpr int runs = 21;
    display_figures f;
    std::vector<double> times;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        delivery d = deliver(args, dir, on_stdout, SOCK_STREAM);
        ok = ok && d.ok;
        times.push_back(d.seconds * 1000);
    }
    std::sort(times.begin(), times.end());
    delivery packets = deliver(args, dir, on_stdout, SOCK_SEQPACKET);
    f.ok = ok && packets.ok && packets.bytes > 0;
    f.ms = times[times.size() / 2];
    f.writes_per_mib = packets.bytes ? static_cast<double>(packets.writes) * (1 << 20) / packets.bytes : 0;
    return f;
}

// ---------------------------------------------------------------------------
// The whole run for one build.

struct build_figures {
    single_states single;
    state_figures many;
    echo_figures echo;
    display_figures uart, bios, cat;
};

// The display file of the display benchmark: colour codes, ANSI sequences,
// macros and line-drawing text, about 80 characters a line.
std::string display_file() {
    static const char* const macros[] = {"@USER@", "@FIRST@", "@BOARDNAME@", "@TIMELEFT@", "$NODE$", "@CITY@"};
    std::string s;
    for (int i = 0; s.size() < (1u << 20); ++i) {
        std::string line = "@X0" + std::string(1, "9ABCDEF"[i % 7]) + macros[i % 6] + " \x1b[1;3" +
                           std::to_string(i % 8) + "m";
        while (line.size() < 60) line += static_cast<char>(i % 3 == 0 ? '\xC4' : 'a' + (line.size() + i) % 26);
        line += "@X07 line " + std::to_string(i) + "\r\n";
        s += line;
    }
    s.resize(1u << 20);
    return s;
}

build_figures measure_build(const std::string& build_dir, const door_bench::door_system& sys, const fs::path& work,
                            double seconds, bool with_many) {
    build_figures b;
    const std::string door = build_dir + "/zandrel";
    fs::create_directories(work);
    // The long display: BIG, then the prompt.
    const fs::path prompt_sys = work / "p", display_sys = work / "d";
    copy_system(sys.dir, prompt_sys, prompt_cfg);
    door_bench::write_bytes(prompt_sys / "SHORT", "@X0FWelcome, @FIRST@.@X07\r\n");
    fs::remove(prompt_sys / "BIG");
    for (const char* name : {"idle", "terminal", "attach"}) copy_system(prompt_sys, work / name, prompt_cfg);
    for (const char* name : {"paused", "stalled"}) copy_system(sys.dir, work / name, "INTERNAL\r\nBIG\r\nM\r\n");
    b.single = measure_single(door, work, seconds);
    if (with_many) b.many = measure_many(door, prompt_sys, work / "m", seconds);
    b.echo = measure_echo(build_dir);

    copy_system(sys.dir, display_sys, "INTERNAL\r\nBIG\r\n\r\n");
    const std::vector<std::string> args = {door, "DOOR.CFG", display_sys.string(), "-"};
    b.uart = measure_display(args, display_sys, false);
    door_bench::write_bytes(display_sys / "DOOR.CFG", "BIOS\r\nBIG\r\n\r\n");
    b.bios = measure_display(args, display_sys, false);
    b.cat = measure_display({"/bin/cat", (display_sys / "BIG").string()}, display_sys, true);
    return b;
}

// ---------------------------------------------------------------------------
// The table.

struct row_printer {
    bool have_before;
    bool all_within = true;
    void header() const {
        std::printf("%-34s %-14s %12s %12s %-14s %s\n", "state", "figure", have_before ? "before" : "", "after", "limit",
                    "");
    }
    // `limit` < 0: no limit, the figure is stated.
    void row(const char* state, const char* figure, bool ok_before, double before, bool ok_after, double after,
             double limit, const char* limit_text, int decimals = 2) {
        char b[32] = "", a[32] = "n/a";
        if (have_before) std::snprintf(b, sizeof b, ok_before ? "%.*f" : "n/a", decimals, before);
        if (ok_after) std::snprintf(a, sizeof a, "%.*f", decimals, after);
        const bool within = ok_after && (limit < 0 || after <= limit);
        if (!within) all_within = false;
        std::printf("%-34s %-14s %12s %12s %-14s %s\n", state, figure, b, a, limit_text,
                    limit < 0 && ok_after ? "" : within ? "ok" : "OVER");
    }
};

void print_state(row_printer& p, const char* name, const state_figures& before, const state_figures& after,
                 double wakeup_limit, double cpu_limit, const char* wakeup_text, const char* cpu_text) {
    p.row(name, "wakeups/s", before.ok, before.wakeups, after.ok, after.wakeups, wakeup_limit, wakeup_text);
    p.row("", "CPU %", before.ok, before.cpu_percent, after.ok, after.cpu_percent, cpu_limit, cpu_text, 4);
    p.row("", "RSS KiB/node", before.ok, before.rss_kib, after.ok, after.rss_kib, -1, "stated", 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string before_dir;
    double seconds = 30;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--before" && i + 1 < argc) before_dir = argv[++i];
        else if (a == "--seconds" && i + 1 < argc) seconds = std::max(10.0, std::atof(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--before BUILD_DIR] [--seconds N (at least 10)]\n", argv[0]);
            return 2;
        }
    }
    if (!before_dir.empty() && access((before_dir + "/zandrel").c_str(), X_OK) != 0) {
        std::fprintf(stderr, "waiting_node: no zandrel in %s\n", before_dir.c_str());
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    door_bench::door_system sys("waiting", display_file());
    const bool have_before = !before_dir.empty();
    build_figures before, after;
    // Short paths: the door takes the system directory as a DOS path.
    std::string work_template = "/tmp/zw-XXXXXX";
    if (!mkdtemp(work_template.data())) return 2;
    const fs::path work = work_template;
    if (have_before) before = measure_build(before_dir, sys, work / "b", seconds, true);
    after = measure_build(door_bench::binary_dir(), sys, work / "a", seconds, true);
    std::error_code ec;
    fs::remove_all(work, ec);

    row_printer p{have_before};
    std::printf("What a waiting node costs, over %.0f s of each state (whole-process counters)\n", seconds);
    p.header();
    print_state(p, "idle prompt, headless", before.single.idle, after.single.idle, 5, 0.05, "<= 5", "<= 0.05");
    print_state(p, "display paused with Ctrl-S", before.single.paused, after.single.paused, 5, 0.05, "<= 5",
                "<= 0.05");
    print_state(p, "output stalled (caller reads none)", before.single.stalled, after.single.stalled, 5, 0.05,
                "<= 5", "<= 0.05");
    print_state(p, "idle prompt, sysop terminal on", before.single.terminal, after.single.terminal, 5, 0.05, "<= 5",
                "<= 0.05");
    p.row("", "screen upd./s", before.single.terminal.ok, before.single.terminal.updates, after.single.terminal.ok,
          after.single.terminal.updates, 1, "<= 1");
    print_state(p, "idle prompt, attach console open", before.single.attach, after.single.attach, 5, 0.05,
                "<= 5", "<= 0.05");
    print_state(p, "250 idle nodes (all together)", before.many, after.many, -1, 5, "stated", "<= 5");

    const double slack_us = 5;
    const auto echo_limit = [&](double old) { return have_before && before.echo.ok ? old * 1.2 + slack_us : -1; };
    char median_text[32], p99_text[32];
    std::snprintf(median_text, sizeof median_text, have_before ? "<= old+20%%+5" : "stated");
    std::snprintf(p99_text, sizeof p99_text, have_before ? "<= old+20%%+5" : "stated");
    p.row("echo of a typed key", "median us", before.echo.ok, before.echo.median_us, after.echo.ok,
          after.echo.median_us, echo_limit(before.echo.median_us), median_text);
    p.row("", "p99 us", before.echo.ok, before.echo.p99_us, after.echo.ok, after.echo.p99_us,
          echo_limit(before.echo.p99_us), p99_text);

    const auto ratio = [](const display_figures& d, const display_figures& cat) {
        return cat.ms > 0 ? d.ms / cat.ms : 0;
    };
    p.row("1 MiB display, UART driver", "x cat", before.uart.ok && before.cat.ok, ratio(before.uart, before.cat),
          after.uart.ok && after.cat.ok, ratio(after.uart, after.cat), 5, "<= 5");
    p.row("", "writes/MiB", before.uart.ok, before.uart.writes_per_mib, after.uart.ok, after.uart.writes_per_mib, 70,
          "<= 70", 1);
    p.row("1 MiB display, BIOS driver", "x cat", before.bios.ok && before.cat.ok, ratio(before.bios, before.cat),
          after.bios.ok && after.cat.ok, ratio(after.bios, after.cat), 5, "<= 5");
    p.row("", "writes/MiB", before.bios.ok, before.bios.writes_per_mib, after.bios.ok, after.bios.writes_per_mib, 70,
          "<= 70", 1);
    p.row("1 MiB to the socket by cat", "ms", before.cat.ok, before.cat.ms, after.cat.ok, after.cat.ms, -1, "stated");
    p.row("", "door UART ms", before.uart.ok, before.uart.ms, after.uart.ok, after.uart.ms, -1, "stated");
    p.row("", "door BIOS ms", before.bios.ok, before.bios.ms, after.bios.ok, after.bios.ms, -1, "stated");
    std::printf("%s\n", p.all_within ? "every figure of this build is within its limit"
                                     : "a figure of this build is over its limit (OVER)");
    return p.all_within ? 0 : 1;
}
