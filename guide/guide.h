#pragma once

#include "windows/world.h"

class QLabel;
class QWidget;

// Vuruze: the speech bubble, the typewriter and the three talks.
class Guide {
public:
    // Creates the bubble, hidden and empty, at its corner.
    explicit Guide(World& world);

    void clickcheck();  // after every click
    void shopcheck();   // first, on every press of the shop key

    QWidget* tip;
    QLabel* tipdialogue;

private:
    World& world_;
};
