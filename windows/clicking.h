#pragma once

#include "windows/world.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

class QWidget;

// A left press on the button: clicks earned, saved, and the new total shown
// for a second near the screen centre.
class Clicking {
public:
    explicit Clicking(World& world);
    // The same draws every run, for tests.
    Clicking(World& world, std::uint32_t seed);

    // Runs as the last step of every click (the guide's progress checks).
    std::function<void()> clickcheck;

    void buttonclick();
    void numbahg();

    QPointer<QWidget> numbah;  // the newest floating number, while it lasts

    // How many hidden number windows are kept ready once a burst of clicks
    // is over; the rest go.
    static constexpr std::size_t spares = 2;

private:
    QWidget* readynumber();
    void retire(QWidget* window);

    World& world_;
    std::mt19937 random_;
    // Number windows made ahead of the clicks that show them, hidden.
    std::vector<QPointer<QWidget>> ready_;
    std::size_t showing_ = 0;  // numbers on the screen
    bool deleted_ = false;     // number windows deleted since the last were gone
};
