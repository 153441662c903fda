// The one file in windows/, guide/ and the start-up that knows which platform
// it runs on.
#include "windows/platform.h"

#include <QByteArray>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <fcntl.h>

#include <csignal>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

void platformdefaults() {
#ifndef Q_OS_WIN
    // A launcher may close the end of stdout or stderr that it reads: a line
    // written there is then lost, and must not end the game. One that closes
    // the stream itself would leave its number to the next file opened (the X
    // connection, say), where such a line would do harm: /dev/null takes it.
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
#endif
#if defined(Q_OS_LINUX)
    // Wayland lets no program place its windows or keep them on top, which the
    // game needs: run through XWayland unless the player chose otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
#endif
}

void platformmainwindow([[maybe_unused]] QWidget* window) {
#if defined(Q_OS_WIN)
    // The button is owned by a window of the program that is never shown. To
    // Windows that changes nothing a player sees: a tool window has no
    // task-bar entry either way, and a program just started gets the keys for
    // the window it activates. Under Wine it is what gives the button the keys
    // at start: Wine leaves focus to the X window manager, which it tells that
    // an owned window is a dialog but an unowned tool window a normal window
    // kept off the task bar, and window managers (openbox among them) give a
    // new dialog the keys but never such a normal window.
    auto* owner = new QWindow;
    owner->QObject::setParent(window);
    owner->create();
    window->winId();  // the button's own window, which the owner is set on
    window->windowHandle()->setTransientParent(owner);
#endif
}

void platformreleasememory() {
#ifdef __GLIBC__
    // glibc keeps freed pages inside its heap: an idle game would hold them
    // for hours.
    malloc_trim(0);
#endif
}
