#pragma once

#include "ui/world.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QWidget;

// The button put out of the way and back, from the tray: hidden, every window
// of the game goes from the screen, while the timers and the saves go on;
// shown again, each comes back where it was, in the order it was stacked,
// and the button has the keys. A window the game opens while hidden (a talk's
// bubble) goes too, and comes back with the rest.
class Hiding {
public:
    explicit Hiding(World& world);
    ~Hiding();
    Hiding(const Hiding&) = delete;
    Hiding& operator=(const Hiding&) = delete;

    void hidebutton();
    void showbutton();
    bool hidden() const { return hidden_; }

    // Runs after each change, either way.
    std::function<void()> changed;

private:
    void keep(QWidget* window);

    World& world_;
    bool hidden_ = false;
    // What was on the screen, the button first, in the order to show it.
    std::vector<QPointer<QWidget>> gone_;
    std::unique_ptr<QObject> watch_;
};
