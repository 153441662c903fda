// Runs the game beside the peer (the same game in Python with Tk) and prints
// every figure as the ratio ours / peer, measured in one run on one machine:
// start-up, memory (resident and private) and idle CPU, a press on the button to its number on the
// screen, and a burst of presses. The floor program (floor.cpp: the image in a
// masked Qt window and nothing else) runs beside them as the least our toolkit
// can do, and clickcost.cpp shows where a click's time goes inside the game.
// Then both programs again on a slow disk: strace holds every fsync and
// fdatasync 20 ms, presses are timed as before, and after a burst each program
// is ended in order and its save read back. Every program runs on an Xvfb with
// openbox of its own, so none paints over another.
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/process.h"
#include "harness/shell.h"
#include "harness/waiting.h"
#include "harness/xsession.h"
#include "state/savefile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr int screenw = 800, screenh = 600;
constexpr int cx = screenw / 2, cy = screenh / 2;  // the button's centre

double ms(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The p-th percentile (0 to 100) of v, the nearest rank.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// What a run of presses on the button saw.
struct Presses {
    std::vector<double> latency;  // press to the next new window on screen, ms
    int sent = 0;
    int reached = 0;     // presses that the button took
    int onnumber = 0;    // presses that met a floating number over the button
    int unanswered = 0;  // presses on the button that no window followed
};

void add(Presses& into, const Presses& p) {
    into.latency.insert(into.latency.end(), p.latency.begin(), p.latency.end());
    into.sent += p.sent;
    into.reached += p.reached;
    into.onnumber += p.onnumber;
    into.unanswered += p.unanswered;
}

// A window can go between the moment it is listed and the moment it is asked
// about; that is no failure (Xlib's own handler would end the run).
int xerror(Display* dpy, XErrorEvent* e) {
    if (e->error_code != BadWindow) {
        char text[256];
        XGetErrorText(dpy, e->error_code, text, sizeof text);
        std::cerr << "benchrun: X error: " << text << std::endl;
    }
    return 0;
}

// A connection of our own to a session's X server, to watch its screen closely
// (a command per look would cost more than what is measured) and to press.
class Screen {
public:
    explicit Screen(const XSession& x) : dpy_(XOpenDisplay(x.display().c_str())) {
        if (!dpy_) throw std::runtime_error("cannot open " + x.display());
        XSetErrorHandler(xerror);
        int event, error, major, minor;
        if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor))
            throw std::runtime_error(x.display() + " has no XTest");
    }
    ~Screen() { XCloseDisplay(dpy_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Rgb pixel(int x, int y) {
        XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return {-1, -1, -1};
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)};
    }

    // Waits until (x, y) shows colour; the moment it did, or nothing.
    std::optional<steady::time_point> until(int x, int y, Rgb colour,
                                            std::chrono::milliseconds timeout) {
        const auto end = steady::now() + timeout;
        while (steady::now() < end) {
            if (pixel(x, y) == colour) return steady::now();
            std::this_thread::sleep_for(200us);
        }
        return std::nullopt;
    }

    // The top-level window that a press at the pointer would reach now: the
    // server's own answer, shapes and stacking included.
    Window underpointer() {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned int mask;
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child;
    }

    // How many of the root's children are on the screen now.
    int viewable() {
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return -1;
        int shown = 0;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable) ++shown;
        }
        if (children) XFree(children);
        return shown;
    }

    // Asks a top-level window to close, as a window manager's close button does.
    void close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, w, False, NoEventMask, &e);
        XSync(dpy_, False);
    }

    void pointer(int x, int y) {
        XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
        XSync(dpy_, False);
    }

    // count presses at the pointer, one every `every`, each timed from the
    // moment it is sent to the next window the server maps among the root's
    // children (a managed window's frame, or an unmanaged window itself).
    // A press that meets another window than button is that window's, as a
    // player's would be, and expects nothing.
    Presses presses(Window button, int count, std::chrono::microseconds every) {
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, False);
        drain();
        Presses out;
        std::deque<steady::time_point> pending;
        auto handle = [&] {
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type != MapNotify || e.xmap.window == button || pending.empty()) continue;
                out.latency.push_back(ms(steady::now() - pending.front()));
                pending.pop_front();
            }
        };
        // Until the moment given, or until no press waits for its window.
        auto waituntil = [&](steady::time_point end, bool untilanswered) {
            for (;;) {
                handle();
                if (untilanswered && pending.empty()) return;
                const auto now = steady::now();
                if (now >= end) return;
                pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
                const timespec ts{
                    0, static_cast<long>(std::min<std::int64_t>(left.count() * 1000, 999'999'999))};
                ppoll(&fd, 1, &ts, nullptr);
            }
        };
        const auto start = steady::now();
        for (int i = 0; i < count; ++i) {
            waituntil(start + i * every, false);
            const bool onbutton = underpointer() == button;
            handle();
            const auto sent = steady::now();
            XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
            XFlush(dpy_);
            ++out.sent;
            if (onbutton) {
                ++out.reached;
                pending.push_back(sent);
            } else {
                ++out.onnumber;
            }
        }
        waituntil(steady::now() + 2s, true);
        out.unanswered = static_cast<int>(pending.size());
        XSelectInput(dpy_, DefaultRootWindow(dpy_), NoEventMask);
        XSync(dpy_, False);
        drain();
        return out;
    }

private:
    void drain() {
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
        }
    }

    Display* dpy_;
};

// The colour an image has at its centre, where its button is drawn on screen.
Rgb centrecolour(const std::filesystem::path& png) {
    const std::string file = "'" + png.string() + "'";
    int w = 0, h = 0;
    std::istringstream(output("/usr/bin/identify -format '%w %h' " + file)) >> w >> h;
    const std::string out =
        output("/usr/bin/convert " + file + " -crop 1x1+" + std::to_string(w / 2) + "+" +
               std::to_string(h / 2) + " -depth 8 txt:-");
    Rgb c{-1, -1, -1};
    const auto at = out.find("\n0,0: (");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "\n0,0: (%d,%d,%d", &c.r, &c.g, &c.b);
    if (c.r < 0) throw std::runtime_error("cannot read the centre of " + png.string());
    return c;
}

// A line of /proc/pid/status, in MiB.
double statusmib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atof(line.c_str() + field.size() + 1) / 1024;
    return -1;
}

// Memory that is the process's alone, in MiB: Private_Clean + Private_Dirty,
// summed by the kernel in smaps_rollup, or over every mapping in smaps where
// the kernel has no rollup.
double ussmib(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto sum = [](const std::string& file) {
        std::ifstream in(file);
        if (!in) return -1.0;
        double kib = 0;
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
                kib += std::atof(line.c_str() + line.find(':') + 1);
        return kib / 1024;
    };
    const double rollup = sum(proc + "/smaps_rollup");
    return rollup >= 0 ? rollup : sum(proc + "/smaps");
}

// CPU time used by all of a process's threads, in seconds, to the nanosecond
// (utime and stime count in ticks of 10 ms: too coarse for an idle program).
double cputime(pid_t pid) {
    double total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        in >> ns;
        total += ns / 1e9;
    }
    return total;
}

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

std::int64_t savedclicks(const std::filesystem::path& save) {
    try {
        return readsave(save)["playerdata"]["clicks"].get<std::int64_t>();
    } catch (const std::exception&) {
        return -1;
    }
}

// A game that has told its guide's talks already: presses then bring up
// nothing but their numbers.
const char* const talkedsave =
    "{\n \"playerdata\": {\n  \"clicks\": 0,\n  \"cpc\": 0,\n  \"cps\": 0,\n  \"idlec\": 0,\n"
    "  \"time\": 0\n },\n \"vuruze\": {\n  \"tutorial\": 1,\n  \"tutorialparttwo\": 2\n }\n}";

// How a program is ended in order. Ours takes SIGTERM as the end of the
// session. Tk has no handler for it, so the peer would die wherever it was,
// in the middle of a write perhaps; asked to close its main window, it
// destroys it, as its own Quit does, and its loop ends.
enum class Ending { terminate, closewindow };

// One of the programs measured, on its own X server.
struct Subject {
    Subject(std::string name, std::vector<std::string> argv, std::filesystem::path internal)
        : name(std::move(name)), argv(std::move(argv)), internal(std::move(internal)) {}

    std::string name;
    std::vector<std::string> argv;
    std::filesystem::path internal;  // the _internal/ it ships with
    // Runs argv, which keeps the process's id (strace -D): whatever is read
    // of the process is the program's.
    std::vector<std::string> wrapper;
    Ending ending = Ending::terminate;
    Rgb centre = centrecolour(internal / "button.png");
    XSession x{screenw, screenh};
    Screen screen{x};
    std::vector<double> startms, rss, hwm, uss, cpu, writes;
};

struct Running {
    std::unique_ptr<TempDir> folder = std::make_unique<TempDir>();
    std::unique_ptr<Process> process;
    steady::time_point started;
    std::filesystem::path save() const { return *folder / "_internal" / "internalorgans.json"; }
    pid_t pid() const { return process->pid(); }
};

// The process started under a wrapper is the program itself, and traced.
void traced(const Subject& s, const Running& r) {
    const std::string proc = "/proc/" + std::to_string(r.pid());
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (exe != std::filesystem::canonical(s.argv[0]))
        throw std::runtime_error(s.name + ": process " + std::to_string(r.pid()) + " runs " +
                                 exe.string() + ", not " + s.argv[0]);
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0 && std::atoi(line.c_str() + 10) > 0) return;
    throw std::runtime_error(s.name + ": process " + std::to_string(r.pid()) + " is not traced");
}

// Starts the subject in a fresh folder holding a copy of its _internal/ (and
// the save given, if any) and times it from exec to the centre of its button
// drawn on the screen.
Running start(Subject& s, const char* save = nullptr) {
    Running r;
    std::filesystem::copy(s.internal, *r.folder / "_internal",
                          std::filesystem::copy_options::recursive);
    if (save) spit(r.save(), save);
    std::vector<std::string> argv = s.wrapper;
    argv.insert(argv.end(), s.argv.begin(), s.argv.end());
    r.started = steady::now();
    r.process = std::make_unique<Process>(
        argv, std::vector<std::string>{"DISPLAY=" + s.x.display(), "QT_QPA_PLATFORM=xcb"},
        r.folder->path().string(), (*r.folder / "run").string());
    const auto painted = s.screen.until(cx, cy, s.centre, 20s);
    if (!painted)
        throw std::runtime_error(s.name +
                                 ": the button never showed: " + slurp(*r.folder / "run.err"));
    s.startms.push_back(ms(*painted - r.started));
    if (!s.wrapper.empty()) traced(s, r);
    return r;
}

// Until the save holds count clicks, or nothing changed for two seconds.
std::int64_t settled(const std::filesystem::path& save, std::int64_t count) {
    std::int64_t seen = savedclicks(save);
    auto last = steady::now();
    while (seen != count && steady::now() - last < 2s) {
        std::this_thread::sleep_for(5ms);
        const std::int64_t now = savedclicks(save);
        if (now != seen) last = steady::now();
        seen = now;
    }
    return seen;
}

// Presses on a subject's button, as a player makes them.
struct PressRun {
    Subject& s;
    Running r = start(s, talkedsave);
    Window button = 0;
    Presses spaced, burst;
    std::int64_t burstsaved = 0;  // clicks the burst added to the save
    double rssbefore = 0, rssafter = 0;
    double rssready = 0;  // VmRSS 3 s after start, ready for its first press

    explicit PressRun(Subject& subject) : s(subject) {
        std::this_thread::sleep_until(r.started + 3s);
        rssready = statusmib(r.pid(), "VmRSS");
        s.screen.pointer(cx, cy);
        button = s.screen.underpointer();
    }

    void presses(int count, std::chrono::microseconds every, Presses& into) {
        add(into, s.screen.presses(button, count, every));
    }

    // 50 presses a second for ten seconds; memory before it and once its
    // numbers are gone.
    void runburst() {
        std::this_thread::sleep_for(1500ms);  // the spaced presses' numbers are gone
        const std::int64_t before = settled(r.save(), savedclicks(r.save()));
        rssbefore = statusmib(r.pid(), "VmRSS");
        presses(500, 20ms, burst);
        burstsaved = settled(r.save(), before + burst.reached) - before;
        std::this_thread::sleep_for(3s);
        rssafter = statusmib(r.pid(), "VmRSS");
    }
};

// The first press of a session: the subject started afresh on save (its
// guide's talks told, or none yet, so that the press starts the first), the
// press sent on the drawn centre half a second after the button is painted
// and timed to its number mapped. Its start-up is not one of the start-up
// figures.
double firstpress(Subject& s, const char* save) {
    Running r = start(s, save);
    s.startms.pop_back();
    std::this_thread::sleep_for(500ms);
    s.screen.pointer(cx, cy);
    const Presses p = s.screen.presses(s.screen.underpointer(), 1, 0us);
    if (p.latency.empty())
        throw std::runtime_error(
            s.name + ": the first press showed no number: " + slurp(*r.folder / "run.err"));
    return p.latency.front();
}

// The first presses of fresh starts, both subjects taking turns.
struct FirstPresses {
    std::vector<double> quiet, talking;  // the guide's talks told; his first talk starting
};

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A slow disk: every fsync and fdatasync held 20 ms on its way out, by
// strace's fault injection; with a seccomp filter where strace can set one,
// so that no other system call stops in strace.
constexpr int flushdelayms = 20;

// What the flush probe (benchrun --flushprobe) saw.
struct FlushProbe {
    std::string seccomp;  // /proc/self/status: 2 when a seccomp filter is on
    double fsyncms = NAN, fdatasyncms = NAN;
    double callus = NAN;  // a system call that strace is not asked about
};

// Run under the wrapper: flushes a file in folder and prints what they took.
int flushprobe(const std::filesystem::path& folder) {
    std::string seccomp = "-";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Seccomp:", 0) == 0) std::istringstream(line.substr(8)) >> seccomp;
    const int fd = open((folder / "probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    std::vector<double> fsyncs, fdatasyncs;
    for (int i = 0; i < 10; ++i) {
        if (write(fd, "x", 1) != 1) return 1;
        const auto t = steady::now();
        if ((i % 2 ? fdatasync(fd) : fsync(fd)) != 0) return 1;
        (i % 2 ? fdatasyncs : fsyncs).push_back(ms(steady::now() - t));
    }
    close(fd);
    constexpr int calls = 2000;
    const auto t = steady::now();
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

std::string onpath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
    }
    return {};
}

struct SlowDisk {
    std::vector<std::string> wrapper;
    bool seccomp = false;
    FlushProbe plain, slow;
};

// The wrapper that slows flushes, tried on the probe first: with a seccomp
// filter if strace sets one here, without it if not, and the delay seen to
// take effect.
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
    try {
        d.slow = probe(self, filtered);
        d.seccomp = d.slow.seccomp == "2";
    } catch (const std::exception& e) {
        std::cerr << "strace with --seccomp-bpf: " << e.what() << std::endl;
    }
    d.wrapper = d.seccomp ? filtered : plain;
    if (!d.seccomp) d.slow = probe(self, plain);
    if (!(d.slow.fsyncms >= flushdelayms && d.slow.fdatasyncms >= flushdelayms))
        throw std::runtime_error("strace's delay does not take effect: fsync " +
                                 fixed(d.slow.fsyncms, 1) + " ms, fdatasync " +
                                 fixed(d.slow.fdatasyncms, 1) + " ms under it");
    return d;
}

// Presses on a subject that flushes slowly: spaced ones as before, then a
// burst, and at once the program's ordered end, its last saves perhaps still
// under way; then what the save on disk holds.
struct SlowRun {
    Subject& s;
    Running r = start(s, talkedsave);
    Window button = 0;
    int shown = 0;  // the root's children on the screen before any press
    Presses spaced, burst;
    std::optional<int> status;  // how the program ended; nothing: it did not
    std::int64_t saved = -1;    // clicks in the save after the end

    explicit SlowRun(Subject& subject) : s(subject) {
        // Play has begun once the save is written at start-up.
        if (!eventually([&] { return slurp(r.save()) != talkedsave; }, 30s))
            throw std::runtime_error(s.name + ": no save written at start-up");
        s.screen.pointer(cx, cy);
        if (!eventually([&] { return (button = s.screen.underpointer()) != None; }))
            throw std::runtime_error(s.name + ": no window under the button's centre");
        shown = s.screen.viewable();
    }

    // The save started with no clicks, and a press on the button adds one.
    int pressed() const { return spaced.reached + burst.reached; }

    // 20 presses a second for two seconds once the spaced presses' numbers
    // are gone, then the end.
    void burstandend() {
        eventually([&] { return s.screen.viewable() <= shown; });
        add(burst, s.screen.presses(button, 40, 50ms));
        if (s.ending == Ending::terminate)
            kill(r.pid(), SIGTERM);
        else
            s.screen.close(button);
        status = r.process->wait(60s);
        r.process.reset();  // killed, if it would not end
        saved = savedclicks(r.save());
    }

    std::string end() const {
        const std::string how =
            s.ending == Ending::terminate ? "SIGTERM" : "WM_DELETE_WINDOW on its main window";
        if (!status) return how + ", still running 60 s later";
        if (*status > 128)
            return how + ", ended by signal " + std::to_string(*status - 128) + " (" +
                   strsignal(*status - 128) + ")";
        return how + ", exit status " + std::to_string(*status);
    }

    std::string savedtext() const {
        return (saved < 0 ? std::string("unreadable") : std::to_string(saved)) + " of " +
               std::to_string(pressed());
    }
};

struct Row {
    std::string figure;
    double ours, peer;
    std::string goal;  // the largest ratio ours / peer that meets it, or text
    double most;       // that ratio; below 0: no goal
    int decimals;
    std::string ourstext = {}, peertext = {};  // shown instead of the numbers
    std::string verdict = {};                  // for a goal that is no ratio
    bool ratio = false;                        // shown even without a goal
};

// A row whose goal is the floor's figure (floor.cpp, in the same run): ours at
// most 1.1 of it. The peer's ratio is shown as ever.
Row againstfloor(std::string figure, double ours, double peer, double floor, int decimals) {
    Row r{std::move(figure), ours, peer, "", -1, decimals};
    r.ratio = true;
    char goal[64];
    std::snprintf(goal, sizeof goal, "<= 1.1 of the floor's %.*f", decimals, floor);
    r.goal = goal;
    const double ratio = ours / floor;
    char verdict[64];
    std::snprintf(verdict, sizeof verdict, "%s (%.2f)", ratio <= 1.1 ? "met" : "**missed**", ratio);
    r.verdict = verdict;
    return r;
}

// A row for information, with its ratio.
Row information(std::string figure, double ours, double peer, int decimals) {
    Row r{std::move(figure), ours, peer, "-", -1, decimals};
    r.ratio = true;
    return r;
}

// A row whose goal is ours within limit ms, whatever the peer's figure.
Row within(std::string figure, double ours, double peer, double limit) {
    Row r{std::move(figure), ours, peer, "<= " + fixed(limit, 1) + " ms", -1, 2};
    r.verdict = ours <= limit ? "met" : "**missed**";
    return r;
}

// Every press on the button in the save that the program left.
Row savedall(std::string figure, const SlowRun& ours, const SlowRun& peer) {
    Row r{std::move(figure),
          static_cast<double>(ours.saved),
          static_cast<double>(peer.saved),
          "all",
          -1,
          0};
    r.ourstext = ours.savedtext();
    r.peertext = peer.savedtext();
    r.verdict = ours.saved == ours.pressed() ? "met" : "**missed**";
    return r;
}

std::string machine() {
    utsname u{};
    uname(&u);
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "?";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::ostringstream m;
    m << model << ", " << std::thread::hardware_concurrency() << " cores, " << u.sysname << " "
      << u.release << ", saves under " << std::filesystem::temp_directory_path().string();
    return m.str();
}

int run(int argc, char** argv) {
    if (argc < 3) throw std::runtime_error("usage: benchrun ROUNDS PYTHON PEERDIR");
    const int rounds = std::atoi(argv[1]);
    const std::filesystem::path python = argv[2], peerdir = argv[3];
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path here = self.parent_path();
    const std::filesystem::path ourinternal = CLICKERINOS_SOURCE_DIR "/_internal";
    // First, so that a machine where it cannot be done fails at once.
    const SlowDisk slow = slowdisk(self);

    Subject ours{"ours", {CLICKERINOS_BINARY}, ourinternal};
    Subject peer{
        "peer", {python.string(), (peerdir / "clicker.py").string()}, peerdir / "_internal"};
    Subject floor{"floor", {(here / "floor").string()}, ourinternal};
    Subject floorpress{"floor, pressed", {(here / "floor").string(), "--press"}, ourinternal};

    // Start-up, memory, idle CPU and saves: all three at once, the first to
    // start taking turns, so that none always meets a busier machine.
    std::vector<Subject*> order{&ours, &peer, &floor};
    for (int round = 0; round < rounds; ++round) {
        std::cerr << "round " << round + 1 << " of " << rounds << std::endl;
        std::vector<Running> running;
        for (Subject* s : order) running.push_back(start(*s));
        std::vector<std::unique_ptr<SaveWrites>> writes;
        for (std::size_t i = 0; i < order.size(); ++i) {
            std::this_thread::sleep_until(running[i].started + 3s);
            order[i]->rss.push_back(statusmib(running[i].pid(), "VmRSS"));
            order[i]->hwm.push_back(statusmib(running[i].pid(), "VmHWM"));
            order[i]->uss.push_back(ussmib(running[i].pid()));
        }
        std::vector<double> cpu0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            writes.push_back(std::make_unique<SaveWrites>(running[i].save()));
            cpu0.push_back(cputime(running[i].pid()));
        }
        const auto t0 = steady::now();
        std::this_thread::sleep_for(10s);
        const double secs = ms(steady::now() - t0) / 1000;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Milliseconds of CPU over ten seconds.
            order[i]->cpu.push_back((cputime(running[i].pid()) - cpu0[i]) / secs * 10'000);
            order[i]->writes.push_back(writes[i]->count() / secs * 10);
        }
        std::rotate(order.begin(), order.begin() + 1, order.end());
    }

    // First presses, on fresh starts: with the guide quiet and with his first
    // talk starting, the first to start taking turns.
    std::map<const Subject*, FirstPresses> first;
    for (int round = 0; round < rounds; ++round) {
        std::cerr << "first presses, round " << round + 1 << " of " << rounds << std::endl;
        for (Subject* s : round % 2 ? std::vector{&peer, &ours} : std::vector{&ours, &peer}) {
            first[s].quiet.push_back(firstpress(*s, talkedsave));
            first[s].talking.push_back(firstpress(*s, nullptr));
        }
        first[&floorpress].quiet.push_back(firstpress(floorpress, talkedsave));
    }

    // For information: the Windows build under Wine, started in turns with
    // ours, each on an X server of its own (Wine's server starts with it, as
    // for a player's first program).
    std::vector<double> winems, besidems;
    FirstPresses winefirst;
    if (const char* exe = std::getenv("CLICKERINOS_WINDOWS_GAME")) {
        Subject wine{"wine", {CLICKERINOS_WINE, exe}, ourinternal};
        Subject beside{"ours", {CLICKERINOS_BINARY}, ourinternal};
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "wine round " << round + 1 << " of " << rounds << std::endl;
            for (Subject* s : round % 2 ? std::vector{&wine, &beside} : std::vector{&beside, &wine})
                start(*s);
        }
        winems = wine.startms;
        besidems = beside.startms;
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "wine first presses, round " << round + 1 << " of " << rounds << std::endl;
            winefirst.quiet.push_back(firstpress(wine, talkedsave));
            winefirst.talking.push_back(firstpress(wine, nullptr));
        }
    }

    // Presses: spaced ones in blocks, taking turns, then a burst on each.
    std::cerr << "presses" << std::endl;
    PressRun pours(ours), ppeer(peer), pfloor(floorpress);
    std::vector<PressRun*> turns{&pours, &ppeer, &pfloor};
    for (int block = 0; block < 6; ++block) {
        for (PressRun* p : turns) p->presses(10, 200ms, p->spaced);
        std::rotate(turns.begin(), turns.begin() + 1, turns.end());
    }
    pfloor.r.process.reset();
    std::cerr << "bursts" << std::endl;
    pours.runburst();
    ppeer.runburst();

    // One click and one save, inside the game.
    std::map<std::string, std::pair<double, double>> cost;
    {
        std::cerr << "clicks and saves" << std::endl;
        GameFolder folder;
        Process p({(here / "clickcost").string()},
                  {"DISPLAY=" + ours.x.display(), "QT_QPA_PLATFORM=xcb"},
                  folder.dir.path().string(), (folder.dir / "cost").string());
        if (p.wait(120s) != 0)
            throw std::runtime_error("clickcost failed: " + slurp(folder.dir / "cost.err"));
        std::istringstream out(slurp(folder.dir / "cost.out"));
        std::string name;
        double med, p99;
        while (out >> name >> med >> p99) cost[name] = {med, p99};
    }
    pours.r.process.reset();
    ppeer.r.process.reset();

    // The same presses on a slow disk, each program on a new X server, then
    // a burst on each and its end.
    std::cerr << "presses on a slow disk" << std::endl;
    Subject sours{"ours on a slow disk", {CLICKERINOS_BINARY}, ourinternal};
    Subject speer{"peer on a slow disk",
                  {python.string(), (peerdir / "clicker.py").string()},
                  peerdir / "_internal"};
    sours.wrapper = speer.wrapper = slow.wrapper;
    speer.ending = Ending::closewindow;
    SlowRun sours_run(sours), speer_run(speer);
    for (int block = 0; block < 6; ++block)
        for (SlowRun* p :
             block % 2 ? std::vector{&speer_run, &sours_run} : std::vector{&sours_run, &speer_run})
            add(p->spaced, p->s.screen.presses(p->button, 10, 200ms));
    std::cerr << "bursts on a slow disk, and the end" << std::endl;
    sours_run.burstandend();
    speer_run.burstandend();

    const Presses &os = pours.spaced, &ps = ppeer.spaced, &ob = pours.burst, &pb = ppeer.burst;
    const Presses &sos = sours_run.spaced, &sps = speer_run.spaced, &sob = sours_run.burst,
                  &spb = speer_run.burst;
    const std::vector<Row> rows{
        againstfloor("start-up: exec to button painted (ms)", median(ours.startms),
                     median(peer.startms), median(floor.startms), 1),
        againstfloor("press to its number mapped, median (ms)", median(os.latency),
                     median(ps.latency), median(pfloor.spaced.latency), 2),
        {"press to its number mapped, 90th percentile (ms)", percentile(os.latency, 90),
         percentile(ps.latency, 90), "<= 0.5", 0.5, 2},
        againstfloor("first press of a session to its number, guide quiet, median (ms)",
                     median(first[&ours].quiet), median(first[&peer].quiet),
                     median(first[&floorpress].quiet), 2),
        within("first press, guide quiet, the slowest (ms)", worst(first[&ours].quiet),
               worst(first[&peer].quiet), 16.7),
        {"first press, the guide's first talk starting, median (ms)", median(first[&ours].talking),
         median(first[&peer].talking), "<= 0.5", 0.5, 2},
        within("first press, the guide's first talk starting, the slowest (ms)",
               worst(first[&ours].talking), worst(first[&peer].talking), 16.7),
        {"idle CPU, all threads (ms per 10 s)", median(ours.cpu), median(peer.cpu), "<= 0.5", 0.5,
         2},
        {"saves written while idle (per 10 s)", median(ours.writes), median(peer.writes), "-", -1,
         1},
        againstfloor("VmRSS 3 s after start, text ready (MiB)", pours.rssready, median(peer.rss),
                     pfloor.rssready, 1),
        information("VmRSS 3 s after start (MiB)", median(ours.rss), median(peer.rss), 1),
        information("VmHWM 3 s after start (MiB)", median(ours.hwm), median(peer.hwm), 1),
        information("USS 3 s after start: Private_Clean + Private_Dirty (MiB)", median(ours.uss),
                    median(peer.uss), 1),
        {"burst, 50 presses/s for 10 s: press to number, median (ms)", median(ob.latency),
         median(pb.latency), "-", -1, 2},
        {"burst: press to number, 99th percentile (ms)", percentile(ob.latency, 99),
         percentile(pb.latency, 99), "< 16 ms", -1, 2},
        {"burst: presses on the button / on a number", static_cast<double>(ob.reached),
         static_cast<double>(pb.reached), "-", -1, 0},
        {"burst: of those on the button, counted in the save",
         static_cast<double>(pours.burstsaved), static_cast<double>(ppeer.burstsaved), "all", -1,
         0},
        {"burst: VmRSS before (MiB)", pours.rssbefore, ppeer.rssbefore, "-", -1, 1},
        {"burst: VmRSS 3 s after its numbers are gone (MiB)", pours.rssafter, ppeer.rssafter,
         "back", -1, 1},
        {"slow disk: press to its number mapped, median (ms)", median(sos.latency),
         median(sps.latency), "<= 1.0", 1.0, 2},
        within("slow disk: press to its number mapped, 90th percentile (ms)",
               percentile(sos.latency, 90), percentile(sps.latency, 90), 16.7),
        within("slow disk, burst of 20 presses/s for 2 s: press to number, 90th percentile (ms)",
               percentile(sob.latency, 90), percentile(spb.latency, 90), 16.7),
        savedall("slow disk: presses saved, read after the program's ordered end", sours_run,
                 speer_run),
    };

    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    std::cout << "Measured " << date << " on " << machine() << "; start-up, memory and idle: "
              << "medians of " << rounds << " rounds; first presses: " << rounds
              << " fresh starts of each program for each row; presses: " << os.latency.size()
              << " ours, " << ps.latency.size()
              << " the peer's, one every 200 ms; on the slow disk the same, " << sos.latency.size()
              << " ours and " << sps.latency.size()
              << " the peer's, then a burst of 40 presses on each, one every 50 ms.\n\n";
    std::cout << "| figure | ours | peer | ratio | goal | |\n";
    std::cout << "|---|---:|---:|---:|---|---|\n";
    auto verdict = [&](const Row& r, double ratio) -> std::string {
        if (!r.verdict.empty()) return r.verdict;
        if (r.goal == "< 16 ms") return r.ours < 16 ? "met" : "**missed**";
        if (r.goal == "all") return r.ours == ob.reached ? "met" : "**missed**";
        if (r.goal == "back") return r.ours <= pours.rssbefore + 0.5 ? "met" : "**missed**";
        if (r.most < 0) return "";
        return ratio <= r.most ? "met" : "**missed**";
    };
    for (const Row& r : rows) {
        const double ratio = r.peer > 0 ? r.ours / r.peer : NAN;
        std::string ours = r.ourstext.empty() ? fixed(r.ours, r.decimals) : r.ourstext;
        std::string peer = r.peertext.empty() ? fixed(r.peer, r.decimals) : r.peertext;
        if (r.figure.find("on a number") != std::string::npos) {
            ours += " / " + std::to_string(ob.onnumber);
            peer += " / " + std::to_string(pb.onnumber);
        }
        std::cout << "| " << r.figure << " | " << ours << " | " << peer << " | "
                  << (r.most < 0 && !r.ratio ? "" : fixed(ratio, 2)) << " | " << r.goal << " | "
                  << verdict(r, ratio) << " |\n";
    }
    std::cout << "\nPresses left without a window: ours " << os.unanswered + ob.unanswered
              << ", the peer's " << ps.unanswered + pb.unanswered << ".\n";
    std::cout << "\nThe slow disk: strace " << (slow.seccomp ? "with" : "without")
              << " a seccomp filter" << (slow.seccomp ? "" : " (every system call stops in strace)")
              << " held every fsync and fdatasync " << flushdelayms
              << " ms on its way out; in the saves' folder a flush took "
              << fixed(slow.slow.fsyncms, 1) << " ms (fdatasync " << fixed(slow.slow.fdatasyncms, 1)
              << " ms) under it and " << fixed(slow.plain.fsyncms, 1) << " ms ("
              << fixed(slow.plain.fdatasyncms, 1) << " ms) without, any other system call "
              << fixed(slow.slow.callus, 2) << " us under it and " << fixed(slow.plain.callus, 2)
              << " us without. The ends: ours " << sours_run.end() << "; the peer "
              << speer_run.end() << ". Presses left without a window: ours "
              << sos.unanswered + sob.unanswered << ", the peer's "
              << sps.unanswered + spb.unanswered << "; burst presses on a number: ours "
              << sob.onnumber << ", the peer's " << spb.onnumber << ".\n";
    std::cout << "\nThe floor (floor.cpp): start-up " << fixed(median(floor.startms), 1)
              << " ms, VmRSS " << fixed(median(floor.rss), 1) << " MiB, VmHWM "
              << fixed(median(floor.hwm), 1) << " MiB, USS " << fixed(median(floor.uss), 1)
              << " MiB, idle CPU " << fixed(median(floor.cpu), 2) << " ms per 10 s.\n";
    // The least a Qt program here can do for a press, and the memory of one
    // whose text is ready: where the press and memory goals meet the toolkit.
    const std::vector<double>& fl = pfloor.spaced.latency;
    std::cout << "The floor pressed (floor.cpp --press: a ready popup shown on each press): "
              << "press to its popup mapped, median " << fixed(median(fl), 2)
              << " ms, 90th percentile " << fixed(percentile(fl, 90), 2) << " ms, "
              << fixed(median(fl) / median(ps.latency), 2) << " of the peer's median (" << fl.size()
              << " presses, in turns with the others); VmRSS 3 s after start, its "
              << "text drawn once, " << fixed(pfloor.rssready, 1) << " MiB ("
              << fixed(pfloor.rssready / median(peer.rss), 2) << " of the peer's), ours "
              << fixed(pours.rssready, 1) << " MiB.\n";
    if (!winems.empty())
        std::cout << "Under Wine (the Windows build; for information, Wine is not Windows): "
                  << "start-up " << fixed(median(winems), 1) << " ms, against "
                  << fixed(median(besidems), 1) << " ms for ours in the same rounds; the first "
                  << "press to its number " << fixed(median(winefirst.quiet), 1)
                  << " ms (the slowest " << fixed(worst(winefirst.quiet), 1)
                  << " ms), and with the guide's first talk starting "
                  << fixed(median(winefirst.talking), 1) << " ms (the slowest "
                  << fixed(worst(winefirst.talking), 1) << " ms).\n";
    std::cout << "Inside the game (clickcost.cpp), median / 99th percentile in us: a click "
              << fixed(cost["click"].first, 0) << " / " << fixed(cost["click"].second, 0)
              << "; a save " << fixed(cost["save"].first, 0) << " / "
              << fixed(cost["save"].second, 0) << "; the same bytes written in place and flushed "
              << fixed(cost["bare"].first, 0) << " / " << fixed(cost["bare"].second, 0)
              << "; a bare Qt window shown " << fixed(cost["window"].first, 0) << " / "
              << fixed(cost["window"].second, 0) << ".\n";
    return 0;
}

}  // namespace

// A failure ends the run through the destructors, which end every process it
// started (an exception left uncaught would leave them running).
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--flushprobe") return flushprobe(argv[2]);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "benchrun: " << e.what() << std::endl;
        return 1;
    }
}
