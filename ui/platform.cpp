// What the platform code of the windows shares on every system; the rest is
// each system's file (platform_posix.cpp, platform_xcb.cpp,
// platform_windows.cpp, fullscreen_windows.cpp), chosen by the build.
#include "ui/platform.h"
#include "ui/platform_system.h"

#include <qpa/qplatformwindow.h>
#include <QRegion>
#include <QTransform>
#include <QWidget>
#include <QWindow>

void platformkeyshape(QWidget* window, QRegion shape) {
    // Nothing to shape until the window system has made the window (and
    // asking for its id here would make it, in the middle of whatever is
    // making it now).
    QPlatformWindow* platform = window->windowHandle() ? window->windowHandle()->handle() : nullptr;
    if (!platform) return;
    if (shapespressesonly(window, shape)) return;
    // Qt's own masks are in the window's logical pixels, which at a fractional
    // scale cannot name every pixel of the screen: the shape goes to the
    // platform window as it is, in the screen's pixels.
    // An empty region would mean "no shape" and show everything.
    if (shape.isEmpty()) shape = QRegion(-1, -1, 1, 1);
    // A platform that scales windows itself (none the game runs on) counts in
    // pixels of its own.
    const qreal own = platform->devicePixelRatio();
    if (own != 1) shape = QTransform::fromScale(1 / own, 1 / own).map(shape);
    platform->setMask(shape);
}
