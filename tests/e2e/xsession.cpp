#include "e2e/xsession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> currentenv(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced |= var.substr(0, var.find('=') + 1) == x.substr(0, x.find('=') + 1);
        if (!replaced) env.push_back(var);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& cwd, const std::string& output,
                 const std::function<void()>& inchild) {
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
            if (status_) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_.has_value();
        },
        timeout);
    return status_;
}

bool Process::running() { return !wait(0ms); }

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

XSession::XSession(int width, int height) : XSession(width, height, true) {}

XSession::XSession(int width, int height, bool windowmanager) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    xvfb_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                 "0", screen, "-noreset", "-nolisten", "tcp"},
        std::vector<std::string>{});
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    if (!windowmanager) {
        if (!eventually([this] { return !run("xwininfo -root").empty(); }))
            throw std::runtime_error("Xvfb does not answer");
        run("xsetroot -solid '#3050a0'");
        return;
    }
    wm_ = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                    std::vector<std::string>{"DISPLAY=" + display_});
    if (!eventually([this] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                   std::string::npos;
        }))
        throw std::runtime_error("openbox did not start");
    run("xsetroot -solid '#3050a0'");
}

std::string XSession::run(const std::string& command) const {
    return output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
}

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::optional<std::string> XSession::findwindow(const std::string& name,
                                                std::chrono::milliseconds timeout) const {
    std::string id;
    eventually(
        [&] {
            std::istringstream ids(
                run("xdotool search --onlyvisible --name " + quote("^" + name + "$")));
            return static_cast<bool>(ids >> id);
        },
        timeout);
    if (id.empty()) return std::nullopt;
    return id;
}

bool XSession::gone(const std::string& name, std::chrono::milliseconds timeout) const {
    return eventually(
        [&] {
            return run("xdotool search --onlyvisible --name " + quote("^" + name + "$")).empty();
        },
        timeout);
}

bool XSession::cornerat(const std::string& window, int x, int y,
                        std::chrono::milliseconds timeout) const {
    return eventually(
        [&] {
            const Rect r = geometry(window);
            return r.x == x && r.y == y;
        },
        timeout);
}

Rect XSession::geometry(const std::string& window) const {
    std::istringstream info(run("xwininfo -id " + window));
    Rect r{-1, -1, -1, -1};
    std::string line;
    while (std::getline(info, line)) {
        auto value = [&](const char* label, int& into) {
            const auto at = line.find(label);
            if (at != std::string::npos) into = std::atoi(line.c_str() + at + std::strlen(label));
        };
        value("Absolute upper-left X:", r.x);
        value("Absolute upper-left Y:", r.y);
        value("Width:", r.w);
        value("Height:", r.h);
    }
    return r;
}

Rgb XSession::pixel(int x, int y) const {
    // Not xwd: it builds its picture window by window when a window has a
    // colormap of its own, as Qt's do, and then ignores their shapes.
    const std::string out = run("/usr/bin/import -window root -depth 8 -crop 1x1+" +
                                std::to_string(x) + "+" + std::to_string(y) + " txt:-");
    Rgb c{-1, -1, -1};
    const auto at = out.find("\n0,0: (");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "\n0,0: (%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
}

Picture XSession::grab(const Rect& r) const {
    Picture picture = ppm(run("/usr/bin/import -window root -depth 8 -crop " + std::to_string(r.w) +
                              "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
                              std::to_string(r.y) + " ppm:-"));
    if (picture.at.w != r.w || picture.at.h != r.h)
        throw std::runtime_error("could not read the screen at " + std::to_string(r.x) + "," +
                                 std::to_string(r.y));
    picture.at = r;
    return picture;
}

Picture ppm(const std::string& out) {
    // P6, width, height, 255, then the bytes.
    std::istringstream header(out);
    std::string magic;
    int w = 0, h = 0, max = 0;
    header >> magic >> w >> h >> max;
    const std::size_t start = std::size_t(header.tellg()) + 1;
    if (magic != "P6" || max != 255 || out.size() < start + std::size_t(3 * w * h)) return {};
    Picture picture{{0, 0, w, h}, {}};
    picture.pixels.reserve(std::size_t(w * h));
    for (std::size_t i = start; i < start + std::size_t(3 * w * h); i += 3)
        picture.pixels.push_back({static_cast<unsigned char>(out[i]),
                                  static_cast<unsigned char>(out[i + 1]),
                                  static_cast<unsigned char>(out[i + 2])});
    return picture;
}

bool greenish(const Rgb& c) { return c.g > c.r + 24 && c.g > c.b + 24; }

int count(const Picture& picture, const Rect& within, const std::function<bool(const Rgb&)>& is) {
    int n = 0;
    for (int y = within.y; y < within.y + within.h; ++y)
        for (int x = within.x; x < within.x + within.w; ++x)
            n += is(picture(x - picture.at.x, y - picture.at.y));
    return n;
}

Rect around(const Rect& r, int width, int height) {
    const int margin = 24;
    const int x = std::max(0, r.x - margin), y = std::max(0, r.y - margin);
    return {x, y, std::min(width, r.x + r.w + margin) - x,
            std::min(height, r.y + r.h + margin) - y};
}

ScaledDrawing scaleddrawing(const XSession& x, const Rect& r, const std::filesystem::path& png,
                            double scale, int width, int height) {
    const Picture screen = x.grab(around(r, width, height));
    const Picture image = ppm(x.run("convert '" + png.string() + "' ppm:-"));
    return {count(screen, screen.at, greenish),
            count(screen, r, [](const Rgb& c) { return c != rootcolour; }),
            scale * scale * count(image, image.at, [](const Rgb& c) {
                return c != Rgb{0, 255, 0};
            })};
}

std::string XSession::windowat(int x, int y) const {
    const std::string out = run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                " getmouselocation --shell");
    const auto at = out.find("WINDOW=");
    return at == std::string::npos ? "" : out.substr(at + 7, out.find('\n', at) - at - 7);
}

std::string XSession::rootwindow() const {
    const std::string out = run("xwininfo -root");
    const auto at = out.find("Window id: ");
    return at == std::string::npos ? ""
                                   : std::to_string(std::stoul(out.substr(at + 11), nullptr, 16));
}

void XSession::click(int x, int y) const {
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void XSession::key(const std::string& keysym) const { run("xdotool key " + keysym); }

void XSession::screenshot(const std::string& pngpath) const {
    run("/usr/bin/import -window root " + quote(pngpath));
}

GameFolder::GameFolder() {
    std::filesystem::copy(CLICKERINOS_SOURCE_DIR "/_internal", dir / "_internal",
                          std::filesystem::copy_options::recursive);
}

GameRun::GameRun(const XSession& session, const GameFolder& folder,
                 const std::function<void()>& inchild, const std::vector<std::string>& wrapper)
    : dir_(folder.dir.path()) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(CLICKERINOS_BINARY);
    process_ = std::make_unique<Process>(
        argv, std::vector<std::string>{"DISPLAY=" + session.display(), "QT_QPA_PLATFORM=xcb"},
        dir_.string(), (dir_ / "game").string(), inchild);
}

std::string GameRun::out() const { return slurp(dir_ / "game.out"); }
std::string GameRun::err() const { return slurp(dir_ / "game.err"); }
