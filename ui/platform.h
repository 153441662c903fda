#pragma once

#include <functional>

class QObject;
class QRegion;
class QWidget;

// What the windows and the start-up ask of the system they run on. Each
// system has files of its own behind it, chosen by the build: on Linux
// platform_posix.cpp and platform_xcb.cpp, on Windows platform_windows.cpp and
// fullscreen_windows.cpp; platform.cpp is what every system shares.

// Settings that differ between platforms, and what the process needs from its
// system, made before the application starts.
void platformdefaults();
// What the main window needs on this platform beyond its flags; after them.
void platformmainwindow(QWidget* window);
// Whether keyed windows made now are to be drawn with an alpha channel, for
// the desktop's compositor to blend over what lies behind them: on an X
// server that a compositing manager draws (XWayland under a Wayland desktop
// is one). Elsewhere a window's shape cuts its key out.
bool platformblendskeys();
// Gives window its key shape, the pixels of it that are drawn and take
// presses, in its device pixels. A window with an alpha channel on a desktop
// that blends it keeps all its pixels on the screen, the transparent ones
// too: its shape only lets presses through, to the window below. Any other
// window is cut to its shape, as it is wherever there is no compositor.
void platformkeyshape(QWidget* window, QRegion shape);

// Keeps the game out of the way of a full-screen program. On Windows, while
// the foreground window is another program's and covers the whole monitor the
// button is on (a full-screen game, a video, a presentation; not the desktop
// or the shell), every window of the game that asks to stay on top is an
// ordinary window below it, those shown meanwhile too; once that ends, they
// are on top again. Neither change takes the keys. Heard of as the system
// tells it (the foreground window changing, moving, minimised or gone),
// nothing polled (but under Wine, which tells none of it). On an X server
// the same, with the active window in place of the foreground one, as the X
// server tells it (fullscreen_x11.h): mutter keeps windows kept on top above
// an active full-screen window, where openbox and KWin put that window above
// them themselves. Until button is gone.
void platformyieldtofullscreen(QWidget* button);

// Gives back to the system the memory the program has freed, where the C
// library would keep it for allocations to come: once the start-up is over,
// and once a burst of floating numbers has gone.
void platformreleasememory();

// Calls end on the event loop's thread, from context, when the system asks the
// program to end (SIGTERM, SIGINT or SIGHUP where there are signals; the end
// of a Windows session comes through the application's commitDataRequest). A
// second such signal while the game is ending ends it at once.
void platformendrequests(QObject* context, std::function<void()> end);
// Tells the player, where nothing shows the game's stderr (Windows: the game
// has no console there), that the game ended without its last changes saved,
// and where the save is: a message box. Elsewhere the line on stderr is all.
void platformtelllost(const char* save);

// The exit status once the game has ended in order: status, or, when it
// ended on a signal, no status at all: the process ends by that signal, as it
// would have without the game catching it, for whoever sent it to see.
int platformendasasked(int status);
