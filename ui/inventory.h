#pragma once

#include "ui/world.h"

#include <QPointer>

class QWidget;

// The inventory: the click count and the three levels as they were when it
// opened.
class Inventory {
public:
    explicit Inventory(World& world);

    void inventoro();
    void close_inventory();

    bool invenwinningdoes = false;
    QPointer<QWidget> inventory;

private:
    void open();

    World& world_;
};
