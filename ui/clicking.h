#pragma once

#include "ui/world.h"

#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

// A left press on the button: clicks earned, saved, and the new total shown
// for a second near the screen centre.
class Clicking {
public:
    // A whole number drawn uniformly from lo to hi, both included.
    using Draw = std::function<int(int lo, int hi)>;

    explicit Clicking(World& world);
    // Draws from draw instead of the system's random numbers, for tests.
    Clicking(World& world, Draw draw);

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
    Draw draw_;
    // Number windows made ahead of the clicks that show them, hidden.
    std::vector<QPointer<QWidget>> ready_;
    std::size_t showing_ = 0;  // numbers on the screen
    bool deleted_ = false;     // number windows deleted since the last were gone
};
