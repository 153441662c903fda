#pragma once

#include "windows/world.h"

#include <functional>
#include <random>

class QWidget;

// A left press on the button: clicks earned, saved, and the new total shown
// for a second near the screen centre.
class Clicking {
public:
    explicit Clicking(World& world);

    // Runs as the last step of every click (the guide's progress checks).
    std::function<void()> clickcheck;

    void buttonclick();
    void numbahg();

    QWidget* numbah = nullptr;  // the newest floating number

private:
    World& world_;
    std::mt19937 random_;
};
