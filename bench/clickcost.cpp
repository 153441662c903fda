// The cost of one click handled inside the game (gain, save, read-back,
// floating number, progress checks) and of one save, on the real X server.
// Run by benchrun in a fresh game folder; prints "name median p99" lines in
// microseconds.
#include "guide/guide.h"
#include "state/game.h"
#include "state/jsonform.h"
#include "ui/anchors.h"
#include "ui/application.h"
#include "ui/buttonwindow.h"
#include "ui/clicking.h"
#include "ui/qttimers.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

double micros(steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s %.1f %.1f\n", name, v[v.size() / 2], v[v.size() * 99 / 100]);
}

// Lets the event loop run, as it does between a player's clicks.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The least a durable save can cost: the same bytes written over the file in
// place and flushed, with no temporary file and no rename.
void barewrite(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0)
        std::perror("barewrite");
    ::close(fd);
}

// The least a new top-level window costs in Qt here: a frameless, on-top tool
// window with one label, shown and sent in one loop pass, gone a second later
// as a floating number is.
void barewindow(int total) {
    auto* window =
        new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* label = new QLabel(QString::number(total), window);
    window->resize(label->sizeHint());
    window->show();
    QCoreApplication::processEvents();
    QTimer::singleShot(1000, window, [window] { delete window; });
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 400;
    // Made as the game makes it, with the settings the game runs with.
    const auto app = startapplication(argc, argv);
    ButtonWindow button;
    const QPixmap image("_internal/button.png");
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const Anchors anchors =
        anchorsfor(screen.width(), screen.height(), image.width(), image.height());
    button.showimage(image);
    button.move(anchors.xpos, anchors.ypos);
    button.show();
    QtTimers timers(&button);
    SystemClock clock;
    Game game(savepath, timers, clock);
    game.loaddata();
    World world{game, timers, anchors, &button};
    Guide guide(world);
    game.session().play();
    Clicking clicking(world);
    clicking.clickcheck = [&guide] { guide.clickcheck(); };
    idle(500);

    std::vector<double> click, save, bare, window;
    auto timed = [](const std::function<void()>& fn) {
        const auto t0 = steady::now();
        fn();
        return micros(steady::now() - t0);
    };
    const std::string text = writejson(game.data(), texteol);
    for (int i = 0; i < rounds; ++i) {
        // The click as the event loop runs it: the handler, then the pending
        // work it made (the number window's show and paint requests sent).
        click.push_back(timed([&] {
            clicking.buttonclick();
            QCoreApplication::processEvents();
        }));
        save.push_back(timed([&] { game.session().savedata(); }));
        bare.push_back(timed([&] { barewrite("_internal/bare.json", text); }));
        window.push_back(timed([&] { barewindow(i); }));
        idle(10);
    }
    report("click", click);
    report("save", save);
    report("bare", bare);
    report("window", window);
    return 0;
}
