// The floor for our toolkit: the button image in a frameless, always-on-top
// window masked by its key colour, centred on the screen, and nothing else.
// The benchmarks hold the game's start-up, memory and idle CPU against it.
#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QPixmap image("_internal/button.png");
    if (image.isNull()) return 1;
    QLabel window;
    window.setWindowTitle("floor");
    window.setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool);
    window.setPixmap(image);
    window.setFixedSize(image.size());
    window.setMask(QBitmap::fromImage(
        image.toImage().createMaskFromColor(QColor(0, 255, 0).rgb(), Qt::MaskInColor)));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    window.move(screen.width() / 2 - image.width() / 2, screen.height() / 2 - image.height() / 2);
    window.show();
    return app.exec();
}
