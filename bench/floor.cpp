// The floor for our toolkit: the button image in a frameless, always-on-top
// window masked by its key colour, centred on the screen, and nothing else.
// The benchmarks hold the game's start-up, memory and idle CPU against it.
//
// With --press it also does the least a press can: a popup that the window
// manager never handles, made and its text drawn ahead, filled in and shown
// on each left press, hidden a second later; eight of them, taken in turn,
// so that each press maps one. They stand beside the button, never over it,
// so every press meets the button.
#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace {

class Button : public QLabel {
public:
    std::vector<QLabel*> popups;  // the ready popups' labels, with --press

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (popups.empty() || event->button() != Qt::LeftButton) return;
        QLabel* popup = popups[presses_ % popups.size()];
        popup->setText(QString::number(++presses_));
        QWidget* window = popup->window();
        window->show();
        window->raise();
        QTimer::singleShot(1000, window, &QWidget::hide);
    }

private:
    std::size_t presses_ = 0;
};

QLabel* readypopup(QWidget* button) {
    auto* window =
        new QWidget(button, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint);
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    (new QVBoxLayout(window))->addWidget(label);
    window->winId();
    window->ensurePolished();
    window->layout()->activate();
    QImage scratch(200, 40, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setFont(label->font());
    painter.drawText(scratch.rect(), Qt::AlignLeft | Qt::AlignVCenter, "0123456789");
    return label;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QPixmap image("_internal/button.png");
    if (image.isNull()) return 1;
    Button window;
    window.setWindowTitle("floor");
    window.setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool);
    window.setPixmap(image);
    window.setFixedSize(image.size());
    window.setMask(QBitmap::fromImage(
        image.toImage().createMaskFromColor(QColor(0, 255, 0).rgb(), Qt::MaskInColor)));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    window.move(screen.width() / 2 - image.width() / 2, screen.height() / 2 - image.height() / 2);
    window.show();
    if (argc > 1 && QByteArray(argv[1]) == "--press")
        QTimer::singleShot(0, &window, [&window] {
            for (int i = 0; i < 8; ++i) {
                window.popups.push_back(readypopup(&window));
                window.popups.back()->window()->move(window.x() - 120, window.y() + 10 * i);
            }
        });
    return app.exec();
}
