/*
 * Shows the game's figures in a window of their own: toggling and closing are handed the same flag
 * and window pointer, and open() builds the window anew from the world's current state.
 */
#include "ui/inventory.h"

#include "ui/gamewindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

Inventory::Inventory(World& world) : world_(world) {}

void Inventory::inventoro() {
    togglewindow(invenwinningdoes, inventory, [this] { open(); });
}

void Inventory::open() {
    inventory = gamewindow(world_.button, "Inventory", QAccessible::Dialog);
    inventory->setAccessibleName("Inventory");
    QGridLayout* grid = fittedgrid(inventory);

    QPushButton* close_button = pushbutton("Close Inventory", "close_button");
    // The window is the connection's context, so the connection ends with it; the lambda holds a
    // bare this, so the Inventory must outlive the window.
    QObject::connect(close_button, &QPushButton::clicked, inventory, [this] { close_inventory(); });
    grid->addWidget(padded(close_button, 0, 5), 0, 0);

    // A snapshot: nothing refreshes it while it is open.
    const Game& game = world_.game;
    // Each arg() fills the lowest marker left, so the calls must keep the order of the labels: 7
    // clicks replaces %1, then cpcs() takes %2.
    const QString invenotoray = QString(
                                    " clicks = %1 \n clicks per click = %2 \n"
                                    " clicks per second = %3 \n idle clicks = %4")
                                    .arg(game.clickerinos())
                                    .arg(game.cpcs())
                                    .arg(game.cpss())
                                    .arg(game.idlecs());
    auto* insertdatahere = new QLabel(invenotoray);
    insertdatahere->setObjectName("insertdatahere");
    insertdatahere->setTextFormat(Qt::PlainText);
    insertdatahere->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Told with the window as it opens.
    inventory->setAccessibleDescription(invenotoray);
    // Below and to the right of the button: a diagonal, not a column.
    grid->addWidget(insertdatahere, 1, 1);

    // Read at each opening, as checklater() replaces the anchors when the button's monitor goes.
    placeat(inventory, {world_.anchors.sxpos, world_.anchors.sypos});
    showontop(inventory);
}

void Inventory::close_inventory() { closetoggled(invenwinningdoes, inventory); }
