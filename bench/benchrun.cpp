// Runs every benchmark side by side with its reference and prints one table:
// start-up, memory and idle CPU against the floor program (floor.cpp), a burst
// of clicks against the saves it must make, and the cost of a click and of a
// save (clickcost.cpp). The game runs on its own Xvfb with openbox, the floor
// on another just like it, so neither paints over the other.
#include "e2e/xsession.h"
#include "state/game.h"
#include "state/savefile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr int screenw = 800, screenh = 600;
constexpr int cx = screenw / 2, cy = screenh / 2;  // the button's centre

double ms(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A connection of our own to a session's X server, to watch its screen closely
// (a command per look would cost more than what is measured) and to click.
class Watcher {
public:
    explicit Watcher(const XSession& x) : dpy_(XOpenDisplay(x.display().c_str())) {
        if (!dpy_) throw std::runtime_error("cannot open " + x.display());
    }
    ~Watcher() { XCloseDisplay(dpy_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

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
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

    // From now on, note every window the window manager shows.
    void watch() {
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
        }
        mapped_.clear();
    }

    // Whether a window other than except was on screen over (x, y) at any
    // moment since watch().
    bool shownover(Window except, int x, int y) {
        XSync(dpy_, False);
        bool over = false;
        auto at = [&](Window w) {
            const auto g = where_.find(w);
            return w != except && mapped_.count(w) && g != where_.end() && g->second.x <= x &&
                   x < g->second.x + g->second.w && g->second.y <= y &&
                   y < g->second.y + g->second.h;
        };
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == CreateNotify) {
                const auto& c = e.xcreatewindow;
                where_[c.window] = {c.x, c.y, c.width, c.height};
            } else if (e.type == ConfigureNotify) {
                const auto& c = e.xconfigure;
                where_[c.window] = {c.x, c.y, c.width, c.height};
                over |= at(c.window);
            } else if (e.type == MapNotify) {
                mapped_.insert(e.xmap.window);
                over |= at(e.xmap.window);
            } else if (e.type == UnmapNotify) {
                mapped_.erase(e.xunmap.window);
            }
        }
        XSelectInput(dpy_, DefaultRootWindow(dpy_), NoEventMask);
        return over;
    }

    // The top-level window at (x, y).
    Window topat(int x, int y) {
        Window child = 0;
        int dx, dy;
        XTranslateCoordinates(dpy_, DefaultRootWindow(dpy_), DefaultRootWindow(dpy_), x, y, &dx,
                              &dy, &child);
        return child;
    }

    void clicks(int x, int y, int n) {
        XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
        for (int i = 0; i < n; ++i) {
            XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        }
        XFlush(dpy_);
    }

private:
    Display* dpy_;
    std::map<Window, Rect> where_;
    std::set<Window> mapped_;
};

// The colour the button image has at its centre, read from the image itself.
Rgb centrecolour(const std::filesystem::path& png) {
    std::string out;
    const std::string cmd =
        "/usr/bin/convert '" + png.string() + "' -crop 1x1+98+98 -depth 8 txt:-";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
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

struct Subject {
    const XSession& x;
    Watcher& screen;
    std::filesystem::path binary;
    std::vector<double> startms, hwm, rss, cpu;
};

struct Running {
    std::unique_ptr<GameFolder> folder = std::make_unique<GameFolder>();
    std::unique_ptr<Process> process;
    steady::time_point started;
};

// Starts the subject in a fresh folder and times it from exec to the centre of
// its button drawn on the screen.
Running start(Subject& s, Rgb centre) {
    Running r;
    r.started = steady::now();
    r.process = std::make_unique<Process>(
        std::vector<std::string>{s.binary.string()},
        std::vector<std::string>{"DISPLAY=" + s.x.display(), "QT_QPA_PLATFORM=xcb"},
        r.folder->dir.path().string(), (r.folder->dir / "run").string());
    const auto painted = s.screen.until(cx, cy, centre, 20s);
    if (!painted) throw std::runtime_error(s.binary.string() + ": the button never showed");
    s.startms.push_back(ms(*painted - r.started));
    return r;
}

std::int64_t savedclicks(const std::filesystem::path& save) {
    try {
        return readsave(save)["playerdata"]["clicks"].get<std::int64_t>();
    } catch (const std::exception&) {
        return -1;
    }
}

struct Row {
    std::string figure;
    double ours, reference;
    std::string target;
    bool met;
    int decimals;
};

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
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
      << u.release << ", saves on " << std::filesystem::temp_directory_path().string();
    return m.str();
}

int run(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int bursts = 5, burst = 200;
    const std::filesystem::path here =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const Rgb centre = centrecolour(CLICKERINOS_SOURCE_DIR "/_internal/button.png");

    XSession xgame(screenw, screenh), xfloor(screenw, screenh);
    Watcher sgame(xgame), sfloor(xfloor);
    Subject game{xgame, sgame, CLICKERINOS_BINARY, {}, {}, {}, {}};
    Subject ref{xfloor, sfloor, here / "floor", {}, {}, {}, {}};

    // Start-up, memory and idle CPU: both at once, the first to start taking
    // turns, so that neither always meets a busier machine.
    for (int r = 0; r < rounds; ++r) {
        std::cerr << "round " << r + 1 << " of " << rounds << std::endl;
        Subject& first = r % 2 ? ref : game;
        Subject& second = r % 2 ? game : ref;
        Running a = start(first, centre);
        Running b = start(second, centre);
        std::this_thread::sleep_until(std::max(a.started, b.started) + 3s);
        first.rss.push_back(statusmib(a.process->pid(), "VmRSS"));
        second.rss.push_back(statusmib(b.process->pid(), "VmRSS"));
        const double a0 = cputime(a.process->pid()), b0 = cputime(b.process->pid());
        const auto t0 = steady::now();
        std::this_thread::sleep_for(10s);
        const double secs = ms(steady::now() - t0) / 1000;
        first.cpu.push_back((cputime(a.process->pid()) - a0) / secs * 100);
        second.cpu.push_back((cputime(b.process->pid()) - b0) / secs * 100);
        first.hwm.push_back(statusmib(a.process->pid(), "VmHWM"));
        second.hwm.push_back(statusmib(b.process->pid(), "VmHWM"));
    }

    // Bursts of clicks as fast as the X server takes them, each counted once it
    // is in the save; against the least they can cost: as many saves in a row.
    // A floating number that pops up under the pointer takes the presses that
    // follow for its second: such a burst tells nothing of the game's counting
    // and is done again.
    std::vector<double> burstms, barems;
    std::int64_t lost = 0;
    int disturbed = 0;
    {
        std::cerr << "bursts" << std::endl;
        Running g = start(game, centre);
        game.startms.pop_back();  // not a round of its own
        std::this_thread::sleep_for(2s);
        const Window button = sgame.topat(cx, cy);
        while (static_cast<int>(burstms.size()) < bursts && disturbed < 4 * bursts) {
            std::this_thread::sleep_for(1500ms);  // the last burst's numbers are gone
            sgame.watch();
            const std::int64_t before = savedclicks(g.folder->save());
            const auto t0 = steady::now();
            sgame.clicks(cx, cy, burst);
            // Until all are in, or nothing more came for two seconds.
            std::int64_t seen = before;
            auto last = steady::now(), done = last;
            while (seen < before + burst && steady::now() - last < 2s) {
                std::this_thread::sleep_for(1ms);
                const std::int64_t now = savedclicks(g.folder->save());
                if (now > seen) last = done = steady::now();
                seen = std::max(seen, now);
            }
            if (sgame.shownover(button, cx, cy)) {
                ++disturbed;
                continue;
            }
            burstms.push_back(ms(done - t0));
            lost += before + burst - seen;

            TempDir bare;
            const auto doc = readsave(g.folder->save());
            const auto s0 = steady::now();
            for (int i = 0; i < burst; ++i) writesave(bare / "internalorgans.json", doc);
            barems.push_back(ms(steady::now() - s0));
        }
        if (burstms.empty()) throw std::runtime_error("every burst met a floating number");
    }

    // One click and one save, inside the game.
    std::map<std::string, std::pair<double, double>> cost;
    {
        std::cerr << "clicks and saves" << std::endl;
        GameFolder folder;
        Process p({(here / "clickcost").string()},
                  {"DISPLAY=" + xgame.display(), "QT_QPA_PLATFORM=xcb"}, folder.dir.path().string(),
                  (folder.dir / "cost").string());
        if (p.wait(120s) != 0)
            throw std::runtime_error("clickcost failed: " + slurp(folder.dir / "cost.err"));
        std::istringstream out(slurp(folder.dir / "cost.out"));
        std::string name;
        double med, p99;
        while (out >> name >> med >> p99) cost[name] = {med, p99};
    }

    const double gstart = median(game.startms), fstart = median(ref.startms);
    const double grss = median(game.rss), frss = median(ref.rss);
    const double gcpu = median(game.cpu);
    const std::vector<Row> rows{
        {"start-up: exec to button painted (ms)", gstart, fstart, "<= 1.25x",
         gstart <= 1.25 * fstart, 1},
        {"peak memory, VmHWM (MiB)", median(game.hwm), median(ref.hwm), "-", true, 1},
        {"steady memory, VmRSS after 3 s (MiB)", grss, frss, "<= 1.15x", grss <= 1.15 * frss, 1},
        {"idle CPU over 10 s (% of one core)", gcpu, median(ref.cpu), "< 0.1%", gcpu < 0.1, 3},
        {"burst of 200 clicks: all in the save (ms)", median(burstms), median(barems), "-", true,
         1},
        {"burst of 200 clicks: clicks lost", static_cast<double>(lost), 0, "0", lost == 0, 0},
        // Against the least any click can cost here: one durable write and
        // one new window.
        {"one click handled, median (us)", cost["click"].first,
         cost["bare"].first + cost["window"].first, "< 1000 us", cost["click"].first < 1000, 0},
        {"one save, median (us)", cost["save"].first, cost["bare"].first, "-", true, 0},
        {"one save, 99th percentile (us)", cost["save"].second, cost["bare"].second, "-", true, 0},
    };

    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    std::cout << "Measured " << date << " on " << machine() << "; medians of " << rounds
              << " start-ups and " << burstms.size() << " bursts (" << disturbed
              << " more met a floating number under the pointer and were done again).\n\n";
    std::cout << "| figure | ours | reference | ratio | target | |\n";
    std::cout << "|---|---:|---:|---:|---|---|\n";
    for (const Row& r : rows) {
        const std::string ratio = r.reference > 0 ? fixed(r.ours / r.reference, 2) + "x" : "-";
        std::cout << "| " << r.figure << " | " << fixed(r.ours, r.decimals) << " | "
                  << fixed(r.reference, r.decimals) << " | " << ratio << " | " << r.target << " | "
                  << (r.met ? "met" : "**missed**") << " |\n";
    }
    return 0;
}

}  // namespace

// A failure ends the run through the destructors, which end every process it
// started (an exception left uncaught would leave them running).
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "benchrun: " << e.what() << std::endl;
        return 1;
    }
}
