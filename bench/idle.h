#pragma once

// What a program does while nobody plays: the processor time it takes and
// the saves it writes.

#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// CPU time used by all of a process's threads, in seconds, to the nanosecond
// (utime and stime count in ticks of 10 ms: too coarse for an idle program).
double cputime(pid_t pid);

// Counts the writes that end with the save in place: a rename onto it, or a
// file written in place and closed.
class SaveWrites {
public:
    explicit SaveWrites(const std::filesystem::path& save)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(save.filename().string()) {
        // Opens are watched too, though not counted: inotify folds an event
        // into the one before it when the two are alike, and a file written in
        // place again and again would count once.
        if (fd_ < 0 || inotify_add_watch(fd_, save.parent_path().c_str(),
                                         IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch " + save.parent_path().string());
    }
    ~SaveWrites() { close(fd_); }
    SaveWrites(const SaveWrites&) = delete;
    SaveWrites& operator=(const SaveWrites&) = delete;

    int count() {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len && name_ == e->name && (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)))
                    ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

struct Subject;

// Start-up, memory, idle CPU and saves of each subject in order, in rounds:
// all of them started at once, the first to start taking turns, so that none
// always meets a busier machine. Each reading is added to its subject's.
void startsandidle(std::vector<Subject*> order, int rounds);
