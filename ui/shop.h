#pragma once

#include "ui/world.h"

#include <QPointer>

#include <array>
#include <cstddef>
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

    // The price buttons' actions: one level of their offer, or a refusal.
    void fcpc() { buy(0); }
    void fcps() { buy(1); }
    void fidlec() { buy(2); }

    bool shopwinningdoes = false;
    QPointer<QWidget> shop;
    // The price buttons of the open shop, in the order of `offers`:
    // morclickb, clickersb, idleclicksb.
    std::array<QPointer<QPushButton>, 3> priceb;

private:
    void open();
    void buy(std::size_t offer);

    World& world_;
};
