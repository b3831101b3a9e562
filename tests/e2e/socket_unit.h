// The systemd units as a test runs them without systemd: the service's own
// ExecStart line, read from its unit file and expanded as systemd expands
// it (the words of the line, ${NAME} as one word and $NAME split at blanks,
// the names from the settings file), run for each connection by
// systemd-socket-activate on a loopback port with the connection as standard
// input and output, as Accept=yes does.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/testing.h"
#include "tests/e2e/guide_harness.h"
#include "tests/e2e/program_run.h"

namespace unit_testing {

using settings = std::map<std::string, std::string>;

// Every value of `key` in a unit file's text, in their order.
inline std::vector<std::string> unit_values(const std::string& text, const std::string& key) {
    std::vector<std::string> values;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(key + "=", 0) == 0) values.push_back(l.substr(key.size() + 1));
    }
    return values;
}

// The one value of `key` (a failure when there is not exactly one).
inline std::string unit_value(const std::string& text, const std::string& key) {
    auto v = unit_values(text, key);
    EXPECT_EQ(v.size(), 1u) << key;
    return v.empty() ? std::string() : v.back();
}

// An EnvironmentFile's settings: NAME=value a line, # comments, a value in
// double or single quotes taken without them.
inline settings environment_file(const std::string& text) {
    settings s;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#' || l.find('=') == std::string::npos) continue;
        std::string name = l.substr(0, l.find('=')), value = l.substr(l.find('=') + 1);
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        s[name] = value;
    }
    return s;
}

// ExecStart's command as systemd makes it: words at blanks, a quoted word
// whole, "${NAME}" the value as one word, a word "$NAME" the value's words.
inline std::vector<std::string> command_words(const std::string& line, const settings& env) {
    std::vector<std::string> words;
    std::size_t i = 0;
    auto value_of = [&](const std::string& name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        std::string word;
        bool split = false;
        if (line[i] == '$' && i + 1 < line.size() && line[i + 1] != '{') {
            std::size_t end = i + 1;
            while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
            std::istringstream parts(value_of(line.substr(i + 1, end - i - 1)));
            for (std::string w; parts >> w;) words.push_back(w);
            i = end;
            split = true;
        }
        if (split) continue;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            if (line[i] == '"' || line[i] == '\'') {
                char q = line[i++];
                while (i < line.size() && line[i] != q) word += line[i++];
                ++i;
            } else if (line.compare(i, 2, "${") == 0) {
                std::size_t end = line.find('}', i);
                word += value_of(line.substr(i + 2, end - i - 2));
                i = end + 1;
            } else {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

// The system calls that the unit's SystemCallFilter= lines let through: the
// first line's groups and calls, less those of each "~" line after it, the
// groups expanded from systemd's own table (systemd-analyze syscall-filter).
inline std::set<std::string> allowed_calls(const std::vector<std::string>& filters) {
    std::map<std::string, std::vector<std::string>> groups;
    std::istringstream table(program_testing::command_output("systemd-analyze syscall-filter --no-pager 2>/dev/null"));
    std::string group;
    for (std::string l; std::getline(table, l);) {
        std::istringstream words(l);
        std::string w;
        if (!(words >> w) || w[0] == '#') continue;
        if (l[0] == '@') group = w;
        else if (!group.empty()) groups[group].push_back(w);
    }
    std::function<void(const std::string&, std::set<std::string>&)> expand = [&](const std::string& item,
                                                                                  std::set<std::string>& into) {
        if (item[0] != '@') {
            into.insert(item);
            return;
        }
        for (const auto& member : groups[item]) expand(member, into);
    };
    std::set<std::string> allowed;
    for (std::size_t n = 0; n < filters.size(); ++n) {
        std::string line = filters[n];
        bool deny = !line.empty() && line[0] == '~';
        if (deny) line = line.substr(1);
        std::set<std::string> these;
        std::istringstream words(line);
        for (std::string w; words >> w;) expand(w, these);
        for (const auto& c : these) {
            if (deny) allowed.erase(c);
            else allowed.insert(c);
        }
    }
    return allowed;
}

// The system calls a trace of `strace -f -o FILE` shows, each with one line
// where it was made.
inline std::map<std::string, std::string> traced_calls(const std::string& trace) {
    std::map<std::string, std::string> calls;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) {
        std::size_t at = 0;
        while (at < l.size() && (std::isdigit(static_cast<unsigned char>(l[at])) || l[at] == ' ')) ++at;
        std::size_t end = at;
        while (end < l.size() && (std::islower(static_cast<unsigned char>(l[end])) || std::isdigit(static_cast<unsigned char>(l[end])) || l[end] == '_'))
            ++end;
        if (end > at && end < l.size() && l[end] == '(') calls.emplace(l.substr(at, end - at), l);
    }
    return calls;
}

// systemd-socket-activate listening on 127.0.0.1:port, starting `command`
// for each connection on it with the environment of systemd's service
// (its default PATH and the settings given), until the test ends.
struct socket_activation {
    pid_t pid = -1;
    int port = guide_testing::free_port();

    socket_activation(const std::vector<std::string>& command, const settings& env, const std::string& dir,
                      const std::string& log) {
        std::vector<std::string> args = {"/usr/bin/env", "-i", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                         "systemd-socket-activate", "--accept", "--inetd",
                                         "--listen=127.0.0.1:" + std::to_string(port)};
        for (const auto& [k, v] : env) args.push_back("--setenv=" + k + "=" + v);
        args.insert(args.end(), command.begin(), command.end());
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (chdir(dir.c_str()) != 0) _exit(120);
            std::string cmd;
            for (const auto& a : args) cmd += program_testing::shell_quote(a) + " ";
            cmd = "exec " + cmd + " </dev/null >>" + program_testing::shell_quote(log) + " 2>&1";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        EXPECT_TRUE(guide_testing::wait_until([&] { return guide_testing::listening(port); }))
            << "systemd-socket-activate is not listening:\n" << testing_support::read_file(log);
    }
    ~socket_activation() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    socket_activation(const socket_activation&) = delete;
    socket_activation& operator=(const socket_activation&) = delete;
};

}  // namespace unit_testing
