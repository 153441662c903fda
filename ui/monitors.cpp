#include "ui/monitors.h"

#include "ui/gamewindow.h"
#include "ui/world.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

namespace {

// Worked out once the change is over: Qt tells of a monitor that goes
// before it has moved the windows that were on it to another, and of a
// monitor that comes before it is the primary.
void checklater(World& world) {
    world.timers.after(0, [&world, button = QPointer<QWidget>(world.button)] {
        if (!button || QGuiApplication::screenAt(button->geometry().center())) return;
        if (!QGuiApplication::primaryScreen()) return;
        const Anchors anchors = primaryanchors(button->size());
        // From where the game put them: a window manager may have pulled
        // what was left on no monitor part of the way back already.
        const QPoint by =
            QPoint(anchors.xpos, anchors.ypos) - QPoint(world.anchors.xpos, world.anchors.ypos);
        world.anchors = anchors;
        // The shop, the inventory, the bubble, the numbers and the quit
        // dialog keep their places relative to the button, hidden ones too:
        // the tray's hiding brings them back where they were.
        for (QWidget* window : button->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!window->isWindow()) continue;
            // A floating number is moved at each showing, never placed.
            if (placed(window))
                placeat(window, placedcorner(window) + by);
            else
                window->move(window->pos() + by);
        }
        button->move(anchors.xpos, anchors.ypos);
    });
}

void watch(World& world, QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, world.button,
                     [&world] { checklater(world); });
}

}  // namespace

Anchors primaryanchors(const QSize& image) {
    // Qt always has a primary screen, a stand-in when no monitor is there.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return anchorsfor(screen.x(), screen.y(), screen.width(), screen.height(), image.width(),
                      image.height());
}

void keepinreach(World& world) {
    auto* app = qGuiApp;
    for (QScreen* screen : QGuiApplication::screens()) watch(world, screen);
    QObject::connect(app, &QGuiApplication::screenAdded, world.button, [&world](QScreen* screen) {
        watch(world, screen);
        checklater(world);
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, world.button,
                     [&world] { checklater(world); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, world.button,
                     [&world] { checklater(world); });
}
