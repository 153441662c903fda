/*
 * Builds an strace command that delays flushes, proves by a timed probe that it does, and measures
 * two programs whose saves must wait for such flushes. The probe is this same executable run again
 * under the command, its figures passed back as text. A SlowRun starts its program on
 * construction, takes spaced presses, then one burst and the program's end; its texts mean
 * something only after that.
 */
#include "slowdisk.h"

#include "harness/waiting.h"
#include "support/tempdir.h"

#include "presses.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

using namespace std::chrono_literals;

int flushprobe(const std::filesystem::path& folder) {
    // The dash keeps the first field filled when no Seccomp line is found; an empty one would make
    // probe() read the fsync time in its place.
    std::string seccomp = "-";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Seccomp:", 0) == 0) std::istringstream(line.substr(8)) >> seccomp;
    const int fd = open((folder / "probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    std::vector<double> fsyncs, fdatasyncs;
    for (int i = 0; i < 10; ++i) {
        // A byte is written before each flush so that there is something new to flush; even turns
        // time fsync, odd ones fdatasync, five of each.
        if (write(fd, "x", 1) != 1) return 1;
        const auto t = steady::now();
        if ((i % 2 ? fdatasync(fd) : fsync(fd)) != 0) return 1;
        (i % 2 ? fdatasyncs : fsyncs).push_back(ms(steady::now() - t));
    }
    close(fd);
    constexpr int calls = 2000;
    const auto t = steady::now();
    // A cheap call outside the traced set shows what strace costs the others: 1 ms for all 2000
    // prints as 0.5 us each.
    for (int i = 0; i < calls; ++i) getppid();
    std::cout << seccomp << " " << median(fsyncs) << " " << median(fdatasyncs) << " "
              << ms(steady::now() - t) * 1000 / calls << std::endl;
    return 0;
}

FlushProbe probe(const std::filesystem::path& self, const std::vector<std::string>& wrapper) {
    TempDir dir;
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), {self.string(), "--flushprobe", dir.path().string()});
    Process p(argv, {}, dir.path().string(), (dir / "probe").string());
    const auto status = p.wait(60s);
    const std::string how = wrapper.empty() ? "the flush probe" : "the flush probe under strace";
    if (!status) throw std::runtime_error(how + " did not end within 60 s");
    FlushProbe f;
    std::istringstream out(slurp(dir / "probe.out"));
    if (*status != 0 || !(out >> f.seccomp >> f.fsyncms >> f.fdatasyncms >> f.callus)) {
        std::string err = slurp(dir / "probe.err");
        err = err.substr(0, err.find('\n'));
        throw std::runtime_error(how + " failed, exit status " + std::to_string(*status) +
                                 (err.empty() ? "" : ": " + err));
    }
    return f;
}

// The first executable match in PATH order, or an empty string. An empty entry in PATH means the
// current directory.
std::string onpath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
    }
    return {};
}

SlowDisk slowdisk(const std::filesystem::path& self) {
    const std::string strace = onpath("strace");
    if (strace.empty())
        throw std::runtime_error("strace not found on PATH: the slow-disk figures need it");
    std::cerr << "slow disk: " << strace << std::endl;
    const std::string delay =
        "inject=fsync,fdatasync:delay_exit=" + std::to_string(flushdelayms * 1000);  // microseconds
    const std::vector<std::string> plain{
        strace, "-D", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e", delay};
    std::vector<std::string> filtered = plain;
    filtered.insert(filtered.begin() + 1, "--seccomp-bpf");
    SlowDisk d;
    d.plain = probe(self, {});
    // Two things lead back to the plain command: the filtered probe throws, as when strace refuses
    // the option, or it runs but reports a mode other than 2. A failure of the plain probe is not
    // caught and ends the attempt.
    try {
        d.slow = probe(self, filtered);
        d.seccomp = d.slow.seccomp == "2";
    } catch (const std::exception& e) {
        std::cerr << "strace with --seccomp-bpf: " << e.what() << std::endl;
    }
    d.wrapper = d.seccomp ? filtered : plain;
    if (!d.seccomp) d.slow = probe(self, plain);
    // Negated as a whole so that a NaN, which compares false, is refused too.
    if (!(d.slow.fsyncms >= flushdelayms && d.slow.fdatasyncms >= flushdelayms))
        throw std::runtime_error("strace's delay does not take effect: fsync " +
                                 fixed(d.slow.fsyncms, 1) + " ms, fdatasync " +
                                 fixed(d.slow.fdatasyncms, 1) + " ms under it");
    return d;
}

SlowRun::SlowRun(Subject& subject) : s(subject) {
    // Play has begun once the save is written at start-up.
    if (!eventually([&] { return slurp(r.save()) != talkedsave; }, 30s))
        throw std::runtime_error(s.name + ": no save written at start-up");
    s.screen.pointer(cx, cy);
    // The condition also stores the window it finds; 0 means none yet, so the wait goes on.
    if (!eventually([&] { return (button = s.screen.underpointer()) != 0; }))
        throw std::runtime_error(s.name + ": no window under the button's centre");
    shown = s.screen.viewable();
}

void SlowRun::burstandend() {
    // The result is ignored: if numbers linger past the wait, the burst goes ahead and presses
    // that meet them count in onnumber, not in reached.
    eventually([&] { return s.screen.viewable() <= shown; });
    add(burst, s.screen.presses(button, 40, 50ms));
    if (s.ending == Ending::terminate)
        kill(r.pid(), SIGTERM);
    else
        s.screen.close(button);
    status = r.process->wait(60s);
    r.process.reset();  // killed, if it would not end
    // Read only once the process object is gone. With r.process now null, r.pid() must not be
    // called again, so this method runs once per SlowRun.
    saved = savedclicks(r.save());
}

std::string SlowRun::end() const {
    const std::string how =
        s.ending == Ending::terminate ? "SIGTERM" : "WM_DELETE_WINDOW on its main window";
    if (!status) return how + ", still running 60 s later";
    // A status above 128 is read as 128 plus a signal number: 143 gives 15, SIGTERM.
    if (*status > 128)
        return how + ", ended by signal " + std::to_string(*status - 128) + " (" +
               strsignal(*status - 128) + ")";
    return how + ", exit status " + std::to_string(*status);
}

std::string SlowRun::savedtext() const {
    return (saved < 0 ? std::string("unreadable") : std::to_string(saved)) + " of " +
           std::to_string(pressed());
}

// Both programs stay up through the spaced blocks, and swapping the order spreads any drift over
// both. The bursts do not overlap: ours has ended before the peer's begins.
void slowpresses(SlowRun& ours, SlowRun& peer) {
    for (int block = 0; block < 6; ++block)
        for (SlowRun* p : block % 2 ? std::vector{&peer, &ours} : std::vector{&ours, &peer})
            add(p->spaced, p->s.screen.presses(p->button, 10, 200ms));
    std::cerr << "bursts on a slow disk, and the end" << std::endl;
    ours.burstandend();
    peer.burstandend();
}
