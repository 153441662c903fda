// The platform's side of the game on Windows: the button's owner window, the
// key shapes and the lost save told in a message box. Yielding to a
// full-screen program is fullscreen_windows.cpp.
#include "ui/platform.h"
#include "ui/platform_system.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QObject>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <QWindow>

// The process needs nothing of the system before the application starts.
void platformdefaults() {}

void platformmainwindow(QWidget* window) {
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
}

// Nothing blends a keyed window: its shape cuts the key out.
bool platformblendskeys() { return false; }

bool shapespressesonly(QWidget*, const QRegion&) { return false; }

void platformtelllost(const char* save) {
    const QString where =
        QDir::toNativeSeparators(QFileInfo(QString::fromUtf8(save)).absoluteFilePath());
    QMessageBox::warning(nullptr, "Clickerinos",
                         "The last changes could not be saved. The save, " + where +
                             ", holds the game as it was last saved.");
}

// Only glibc's heap is asked to give freed memory back (platform_posix.cpp).
void platformreleasememory() {}

// No signals: the end of a session comes through the application's
// commitDataRequest.
void platformendrequests(QObject*, std::function<void()>) {}

int platformendasasked(int status) { return status; }
