#pragma once

// A child process of a test, ended by its id when the object goes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Process {
public:
    // env: variables (NAME=value) over the test's own. output: the stem of
    // the files that take stdout (.out) and stderr (.err); none, /dev/null.
    // inchild runs in the child just before it becomes the program: only
    // calls that are safe after fork (setrlimit, signal) belong there.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd = {}, const std::string& output = {},
            const std::function<void()>& inchild = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended within timeout (128 plus
    // the signal for one a signal ended); nothing if it is still running then.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};
