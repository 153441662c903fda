#include "ui/clicking.h"

#include "ui/gamewindow.h"
#include "ui/platform.h"

#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <random>
#include <utility>

namespace {

// A floating number's window, hidden, with its native window made, so that
// a click has only to fill it in and show it.
//
// It never takes the keys, so the button keeps them however fast it is
// clicked. On X11 it is a transient popup that the window manager never
// handles, as menus and tooltips are: mapped at once, without a frame, on top
// of the windows it is raised over. Windows ignores the hint: there it is the
// same top-most tool window as before.
QWidget* makenumber(QWidget* button) {
    // To a screen reader a notification, told as it appears (numbahg()).
    QWidget* window = gamewindow(button, "numbah", QAccessible::Notification,
                                 Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint);
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    fittedgrid(window)->addWidget(label, 0, 0);
    window->winId();
    return window;
}

}  // namespace

Clicking::Clicking(World& world)
    : Clicking(world, [random = std::mt19937(std::random_device{}())](int lo, int hi) mutable {
          return std::uniform_int_distribution<int>(lo, hi)(random);
      }) {}

Clicking::Clicking(World& world, Draw draw) : world_(world), draw_(std::move(draw)) {
    // Ready for the first click, made and then, once the loop runs (the
    // button is on the screen by then), prepared down to its digits.
    ready_.push_back(makenumber(world_.button));
    world_.timers.after(0, [this, first = ready_.back()] {
        if (first) prepare(first, first->findChild<QLabel*>(), "0123456789");
    });
}

void Clicking::buttonclick() {
    world_.game.clickgain();
    numbahg();
    if (clickcheck) clickcheck();
}

QWidget* Clicking::readynumber() {
    while (!ready_.empty()) {
        QPointer<QWidget> window = ready_.back();
        ready_.pop_back();
        if (window) return window;
    }
    return makenumber(world_.button);
}

void Clicking::numbahg() {
    // x first, then y.
    const int dx = draw_(-240, 240);
    const int dy = draw_(-160, 160);

    QWidget* window = readynumber();
    const QString total = QString::number(world_.game.clickerinos());
    window->findChild<QLabel*>()->setText(total);
    // The total is its name, told as the window shows: only to a screen
    // reader that listens, which a press does not wait for otherwise.
    if (QAccessible::isActive()) window->setAccessibleName(total);
    window->move(world_.anchors.nxpos + dx, world_.anchors.nypos + dy);
    window->show();
    window->raise();
    numbah = window;
    ++showing_;

    // This very window, not whichever is the newest by then; and nothing at
    // all if it went with the main window.
    QPointer<QWidget> self(window);
    world_.timers.after(1000, [this, self] { retire(self); });
    // The next click's window, made once this one is on its way.
    // Nothing is made once the main window, and every window with it, is gone.
    if (ready_.empty())
        world_.timers.after(0, [this, button = QPointer<QWidget>(world_.button)] {
            if (button && ready_.empty()) ready_.push_back(makenumber(button));
        });
}

void Clicking::retire(QWidget* window) {
    if (!window) return;
    if (numbah == window) numbah.clear();
    --showing_;
    if (ready_.size() < spares) {
        window->hide();
        ready_.push_back(window);
    } else {
        delete window;
        deleted_ = true;
    }
    // A burst is over: what its windows took goes back to the system.
    if (showing_ == 0 && deleted_) {
        deleted_ = false;
        platformreleasememory();
    }
}
