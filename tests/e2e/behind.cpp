// An ordinary window of another program, behind the game: one colour, the
// next one of three at each press it takes, which it also reports on stdout.
// With the argument "fullscreen", a full-screen window, as a game or a video
// player shows, in front of everything once active.
#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <array>
#include <cstdio>

namespace {

const std::array<QColor, 3> colours{QColor(0, 128, 128), QColor(128, 0, 128), QColor(200, 200, 0)};

class Behind : public QWidget {
public:
    Behind() {
        setWindowTitle("behind");
        setAutoFillBackground(true);
        paint();
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses_;
        paint();
        std::printf("press %d\n", presses_);
        std::fflush(stdout);
    }

private:
    void paint() {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, colours[std::size_t(presses_) % colours.size()]);
        setPalette(palette);
    }
    int presses_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Behind behind;
    if (argc > 1 && QByteArray(argv[1]) == "fullscreen") {
        behind.showFullScreen();
        return app.exec();
    }
    // The middle of the screen, under the game's windows; not all of it,
    // which a desktop would take for a full-screen window over everything.
    const QRect screen = QApplication::primaryScreen()->geometry();
    behind.setWindowFlag(Qt::FramelessWindowHint);
    behind.setGeometry(screen.adjusted(screen.width() / 8, screen.height() / 8, -screen.width() / 8,
                                       -screen.height() / 8));
    behind.show();
    return app.exec();
}
