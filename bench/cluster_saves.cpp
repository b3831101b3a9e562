// Saving on several machines: a message base on a GlusterFS volume with the
// sysop's guide's options (tests/cluster/cluster: glusterd, a brick in a
// temporary directory, three machines in network namespaces with their own
// FUSE mounts) against the same base on this machine's disk, in one run:
// the latency of one save (lock, store, unlock, synced) one after another,
// and of 32 saves started at once, spread over the three machines' mounts
// (on the local disk, 32 at once in one directory). Needs root, /dev/fuse
// and `scripts/need-packages cluster`; without them it says so and ends.
//
//   build/bench_cluster_saves [SAVES] [ROUNDS]   (200 saves, 5 rounds of 32)
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/door_base.h"
#include "host/hostcfg.h"
#include "lifecycle/modules.h"
#include "msgbase/msgbase.h"
#include "msgbase/store.h"
#include "msgentry/entry.h"
#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/numbers.h"

namespace {

const std::vector<std::string> guide_options = {
    "performance.quick-read=off", "performance.write-behind=off", "client.strict-locks=on",
    "server.tcp-user-timeout=5",  "server.keepalive-time=2",      "server.keepalive-interval=1",
    "server.keepalive-count=3",   "network.ping-timeout=10"};

std::string script() { return std::string(ZANDREL_SOURCE_DIR) + "/tests/cluster/cluster"; }

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The base at path open as the door opens it, the modules started in its
// directory.
void open_base(const std::string& path) {
    door_bench::open_door_base(std::filesystem::path(path).parent_path().string(), path);
}

// One whole save; its milliseconds, or -1 when it was not stored.
double save_one() {
    door_bench::fill_comment();
    double start = now_ms();
    base_result r = lock_message_base();
    if (r == BASE_OK) r = store_message();
    if (r == BASE_OK || base_save.result == BASE_OK) unlock_message_base();
    return r == BASE_OK ? now_ms() - start : -1;
}

struct figures {
    double p50 = 0, p95 = 0, max = 0, all = 0;
    int failed = 0;
};

figures of(std::vector<double> ms) {
    figures f;
    std::vector<double> ok;
    for (double m : ms) (m < 0 ? f.failed++ : (ok.push_back(m), 0));
    if (ok.empty()) return f;
    std::sort(ok.begin(), ok.end());
    f.p50 = ok[ok.size() / 2];
    f.p95 = ok[std::min(ok.size() - 1, ok.size() * 95 / 100)];
    f.max = ok.back();
    return f;
}

figures one_after_another(const std::string& base, int saves) {
    std::vector<double> ms;
    open_base(base);
    save_one();  // the first opens and warms what the others reuse
    for (int i = 0; i < saves; ++i) ms.push_back(save_one());
    close_message_files();
    release_message_buffers();
    return of(ms);
}

// `count` processes, process k saving through bases[k % bases.size()], all
// let go at once; the latency of each and the time until the last is done.
figures at_once(const std::vector<std::string>& bases, int count, int rounds) {
    std::vector<double> ms;
    double all = 0;
    for (int round = 0; round < rounds; ++round) {
        int go[2], results[2];
        if (pipe(go) != 0 || pipe(results) != 0) std::abort();
        std::vector<pid_t> children;
        for (int k = 0; k < count; ++k) {
            pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                close(results[0]);
                open_base(bases[std::size_t(k) % bases.size()]);
                char c;
                (void)!read(go[0], &c, 1);  // the parent closes it: everyone starts
                double m = save_one();
                (void)!write(results[1], &m, sizeof m);
                _exit(0);
            }
            children.push_back(pid);
        }
        close(go[0]);
        close(results[1]);
        poll(nullptr, 0, 300);  // every child has its base open
        double start = now_ms();
        close(go[1]);
        double m;
        while (read(results[0], &m, sizeof m) == sizeof m) ms.push_back(m);
        all += now_ms() - start;
        close(results[0]);
        for (pid_t p : children) waitpid(p, nullptr, 0);
    }
    figures f = of(ms);
    f.all = all / rounds;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int saves = argc > 1 ? std::atoi(argv[1]) : 200;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 || access("/usr/sbin/glusterd", X_OK) != 0) {
        std::printf("cluster_saves: skipped: needs root, /dev/fuse and GlusterFS (scripts/need-packages cluster)\n");
        return 0;
    }
    setenv("DOOR_CONSOLE", "none", 1);
    char tmpl[] = "/tmp/zandrel-cluster-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string local = dir + "/local";
    std::filesystem::create_directory(local);
    std::string up = script() + " up " + dir + " 3";
    for (const auto& o : guide_options) up += " " + o;
    int status = std::system(up.c_str());
    figures cluster_one, local_one, cluster_32, local_32;
    if (status == 0) {
        std::string shared = door_bench::make_base(dir + "/m1");
        std::vector<std::string> machines;
        for (int m = 1; m <= 3; ++m) machines.push_back(dir + "/m" + std::to_string(m) + "/MSGS");
        std::string on_disk = door_bench::make_base(local);
        cluster_one = one_after_another(shared, saves);
        local_one = one_after_another(on_disk, saves);
        cluster_32 = at_once(machines, 32, rounds);
        local_32 = at_once({on_disk}, 32, rounds);
    }
    std::system((script() + " down " + dir).c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (status != 0) {
        std::fprintf(stderr, "cluster_saves: the cluster did not start\n");
        return 1;
    }
    std::printf("save of one message (lock, store, unlock, synced), milliseconds\n");
    std::printf("%-34s %8s %8s %8s %8s %7s\n", "", "p50", "p95", "max", "all", "failed");
    auto row = [](const char* what, const figures& f) {
        std::printf("%-34s %8.2f %8.2f %8.2f %8.1f %7d\n", what, f.p50, f.p95, f.max, f.all, f.failed);
    };
    row("one after another, GlusterFS", cluster_one);
    row("one after another, local disk", local_one);
    row("32 at once on 3 machines, GlusterFS", cluster_32);
    row("32 at once, local disk", local_32);
    std::printf("one save on the cluster / on the local disk (p50): %.1f times (aim: at most 5)\n",
                local_one.p50 > 0 ? cluster_one.p50 / local_one.p50 : 0.0);
    return 0;
}
