/*
 * Writes save texts to disk on a thread of its own, so that callers handing over a state don't
 * wait for the write. One slot under mutex_ holds the newest unwritten text: put() and hold()
 * overwrite it, run() empties it and calls replace_, so states arriving during a slow write
 * collapse into the last. Outcomes come back through wait(), which blocks until nothing is waiting
 * or being written, and through take().
 */
#include "state/savewriter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Every writer that runs, for waitall().
std::mutex writersmutex;
std::vector<SaveWriter*> writers;

void atexitwait() { SaveWriter::waitall(); }

}  // namespace

SaveWriter::SaveWriter(std::filesystem::path path, Replace replace, std::function<void()> wake)
    : path_(std::move(path)),
      replace_(std::move(replace)),
      wake_(std::move(wake)),
      thread_([this] { run(); }) {
    static const bool hooked = std::atexit(atexitwait) == 0;
    (void)hooked;
    const std::lock_guard<std::mutex> lock(writersmutex);
    writers.push_back(this);
}

SaveWriter::~SaveWriter() {
    {
        // Leaves the list first: waitall() keeps this mutex while it waits, so no writer it is
        // visiting can be destroyed under it.
        const std::lock_guard<std::mutex> lock(writersmutex);
        writers.erase(std::find(writers.begin(), writers.end(), this));
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void SaveWriter::put(std::string text, Keep keep) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        // A replaced text passes on its stronger keep, by the enum's order: flushed waiting, then
        // named put, writes the new text as flushed.
        keep_ = waiting_ ? std::max(keep_, keep) : keep;
        waiting_ = std::move(text);
    }
    work_.notify_one();
}

void SaveWriter::hold(std::string text, Keep keep) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_) held_ = true;  // a state put and still waiting stays urgent
    keep_ = waiting_ ? std::max(keep_, keep) : keep;
    waiting_ = std::move(text);
}

// Leaves held_ set: the thread wakes, then still pauses up to holdfor unless put(), wait() or the
// destructor cuts that short.
void SaveWriter::release() { work_.notify_one(); }

std::optional<std::string> SaveWriter::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = false;  // a state held is written now
    work_.notify_one();
    idle_.wait(lock, [this] { return !waiting_ && !writing_; });
    return last_;
}

bool SaveWriter::idle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !waiting_ && !writing_;
}

std::vector<SaveWriter::News> SaveWriter::take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(news_, {});
}

void SaveWriter::waitall() {
    const std::lock_guard<std::mutex> lock(writersmutex);
    for (SaveWriter* writer : writers) writer->wait();
}

void SaveWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return waiting_ || stopping_; });
        if (!waiting_) return;  // stopping, with everything written
        if (held_) work_.wait_for(lock, holdfor, [this] { return !held_ || stopping_; });
        held_ = false;
        // Taken only after the pause, so a text that arrived during it is the one written.
        const std::string text = std::move(*waiting_);
        const Keep keep = keep_;
        waiting_.reset();
        writing_ = true;
        lock.unlock();
        std::optional<std::string> outcome = replace_(path_, text, keep);
        lock.lock();
        // Only a change is news: fail, fail, success gives two entries, the first failure and the
        // recovery.
        const bool news = outcome.has_value() != failing_;
        if (news) news_.push_back({outcome.has_value(), outcome.value_or("")});
        failing_ = outcome.has_value();
        last_ = std::move(outcome);
        // Woken before the write counts as done: whoever waits for it finds
        // its news on the way.
        if (news && wake_) {
            lock.unlock();
            wake_();
            lock.lock();
        }
        writing_ = false;
        if (!waiting_) idle_.notify_all();
    }
}
