#pragma once

#include "ui/world.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class Hiding;
class QAction;
class QMenu;
class QPixmap;
class TrayIcon;

// The game in the desktop's tray: its icon, the button image without its key
// colour; a tool tip with the game's name and the click count; and a menu to
// hide and show the button, to start the game at login, and to quit. A click
// on the icon shows a hidden button. While the desktop has no tray, none of it
// shows, and nothing is said; it shows once a tray comes.
class Tray {
public:
    // The icon and its menu, made before the button shows: a tray that the
    // system puts on the screen for the first icon (Wine's own, where the X
    // desktop has none) is then there before the button, which takes the keys
    // as a new window does. Until play(), only "Start at login" does anything.
    explicit Tray(const QPixmap& image);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // From now on the menu hides and shows the game's windows, and the tool
    // tip counts its clicks.
    void play(World& world, Hiding& hiding);
    // The game has changed: the tool tip looks at the count within tippace.
    void changed();

    // "Quit", as the quit dialog's.
    std::function<void()> quit;

    // The tool tip for a count of clicks.
    static QString tipfor(std::int64_t clicks);
    // How soon after a change the tool tip looks at the count, at most once
    // in that time however many presses come: the income's pace.
    static constexpr int tippace = 1100;

    std::unique_ptr<QMenu> menu;
    QAction* hideshow;
    QAction* atlogin;
    QAction* quitter;

private:
    void tip();
    void label();

    World* world_ = nullptr;
    Hiding* hiding_ = nullptr;
    std::unique_ptr<TrayIcon> icon_;
    std::int64_t tipped_ = -1;  // the count the tool tip shows
    bool tipdue_ = false;       // a look at the count is on its way
};
