#include "ui/buttonwindow.h"

#include "ui/accessible.h"
#include "ui/keycolour.h"
#include "ui/platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

ButtonWindow::ButtonWindow() {
    // To a screen reader a push button that says what it does, and whose
    // press action is a left press. The title stays the window system's.
    setaccessiblerole(this, QAccessible::Button);
    setAccessibleName("Click");
    setaccessiblepress(this, [this] { leftpress(); });
    setWindowTitle("button");
    // A tool window: no task-bar entry.
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool);
    platformmainwindow(this);
    setFocusPolicy(Qt::StrongFocus);
    setkeycolour(this, keygreen);
}

void ButtonWindow::showimage(const QPixmap& image) { showkeyedimage(this, image); }

void ButtonWindow::leftpress() {
    // A press on the button brings the keys back to it from any other window.
    // Only then: asking again while it has them makes the window manager
    // raise it over the floating numbers it does not handle.
    if (QApplication::activeWindow() != this) activateWindow();
    setFocus();
    if (buttonclick) buttonclick();
}

void ButtonWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftpress();
}

// Qt reports the second press of a double click as a double click, not as a
// press; it is a press all the same.
void ButtonWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftpress();
}

void ButtonWindow::keyPressEvent(QKeyEvent* event) {
    // A key held down is one press.
    if (event->isAutoRepeat()) return;
    std::function<void()>* handler = nullptr;
    if (event->key() == Qt::Key_Escape)
        handler = &quitter;
    else if (event->text() == QLatin1String("q"))  // not Q: Shift and Caps Lock make it no shop key
        handler = &el_shop;
    else if (event->key() == Qt::Key_Tab)
        handler = &inventoro;
    if (handler && *handler) (*handler)();
}
