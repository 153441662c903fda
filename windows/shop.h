#pragma once

#include "windows/world.h"

#include <QPointer>

#include <functional>

class QPushButton;
class QWidget;

// The shop: three offers, each a label over a button that shows its price.
class Shop {
public:
    explicit Shop(World& world);

    // Runs first on every press of the shop key (the guide's shop check).
    std::function<void()> shopcheck;

    void el_shop();
    void close_shop();

    bool shopwinningdoes = false;
    QPointer<QWidget> shop;

private:
    World& world_;
};
