#pragma once

#include <functional>
#include <memory>

class QIcon;
class QMenu;
class QString;

// The game's icon in the desktop's tray, the platform's side of it: Qt's
// tray icon on Linux (a StatusNotifierItem where the desktop offers one, the
// XEmbed tray otherwise), the notification area through the Win32 API on
// Windows, where the game's Qt is built without a tray of its own. Each
// platform has a file of its own, chosen by the build (trayicon_qt.cpp,
// trayicon_windows.cpp).
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual void settip(const QString& tip) = 0;

    // A click on the icon itself; the menu has a click of its own (the right
    // button's, on most desktops).
    std::function<void()> clicked;
};

// The icon, with menu as its menu and tip as its tool tip, shown whenever the
// desktop has a tray: now, or once one comes (a panel started after the game,
// as programs started at login race it, or started again), and nothing said
// while there is none. menu outlives the icon.
std::unique_ptr<TrayIcon> platformtray(const QIcon& icon, QMenu* menu, const QString& tip);
