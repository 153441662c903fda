/*
 * Starts a program with fork and execve, its standard streams sent to files or /dev/null, and
 * polls waitpid for its end. Once a poll has reaped the child, status_ holds the result, and wait,
 * running and the destructor go by that instead of asking the kernel again.
 */
#include "harness/process.h"

#include "harness/waiting.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> currentenv(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool replaced = false;
        // Names are compared with their '=', so that an extra HOME=/tmp replaces HOME=/root but
        // leaves HOMEDIR=/x alone.
        for (const std::string& x : extra)
            replaced |= var.substr(0, var.find('=') + 1) == x.substr(0, x.find('=') + 1);
        if (!replaced) env.push_back(var);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& cwd, const std::string& output,
                 const std::function<void()>& inchild) {
    // args and envp only point into argv and envs, so neither may change before execve.
    std::vector<std::string> envs = currentenv(env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        const std::string out = output.empty() ? "/dev/null" : output + ".out";
        const std::string err = output.empty() ? "/dev/null" : output + ".err";
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (inchild) inchild();
        execve(args[0], args.data(), envp.data());
        // Reached only when execve failed. _exit runs no atexit handlers and flushes no stdio
        // buffers, which here are copies of the parent's.
        _exit(127);
    }
}

Process::~Process() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
        if (!wait(3s)) {
            kill(pid_, SIGKILL);
            wait(3s);
        }
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    eventually(
        [this] {
            // A reaped child cannot be waited for a second time, so a known status ends the poll
            // first.
            if (status_) return true;
            int status = 0;
            // A child ended by SIGKILL (9) gives 128 + 9 = 137.
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_.has_value();
        },
        timeout);
    return status_;
}

bool Process::running() { return !wait(0ms); }
