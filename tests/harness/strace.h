#pragma once

// The game run under strace, which records its calls or slows them.

#include "harness/shell.h"

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// strace before the game, with options: it follows the game's threads, stops
// them only at the calls traced (a seccomp filter), and lets go of any program
// the game starts (none should be: a session bus would be one), so that it
// ends when the game does. A strace that cannot do both (Debian 13's: it then
// stops the game at every call, which on a busy machine slows it past what
// the tests wait for) keeps the filter.
inline std::vector<std::string> straced(const std::vector<std::string>& options) {
    static const bool detaches =
        output("/usr/bin/strace -f --seccomp-bpf -b execve -qq -o /dev/null true 2>&1")
            .find("not enabled") == std::string::npos;
    std::vector<std::string> argv{"/usr/bin/strace", "-f", "--seccomp-bpf", "-qq"};
    if (detaches) argv.insert(argv.end(), {"-b", "execve"});
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// strace before the game, holding every flush of the game's (fsync,
// fdatasync) back for delay on its way out, as a slow disk does.
inline std::vector<std::string> flushesheld(std::chrono::microseconds delay) {
    return straced({"-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
                    "inject=fsync,fdatasync:delay_exit=" + std::to_string(delay.count())});
}

// The game that runs under strace: the child of strace's process.
inline std::optional<pid_t> childof(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) return std::stoi(entry.path().filename());
    }
    return std::nullopt;
}

// Whether strace can trace a program here: it traces through ptrace, which a
// container may refuse.
inline bool canstrace() {
    return std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}
