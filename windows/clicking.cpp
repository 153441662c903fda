#include "windows/clicking.h"

#include "windows/gamewindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

Clicking::Clicking(World& world) : Clicking(world, std::random_device{}()) {}

Clicking::Clicking(World& world, std::uint32_t seed) : world_(world), random_(seed) {}

void Clicking::buttonclick() {
    world_.game.clickgain();
    numbahg();
    if (clickcheck) clickcheck();
}

void Clicking::numbahg() {
    // x first, then y: the same seed gives the same spots.
    std::uniform_int_distribution<int> across(-240, 240);
    std::uniform_int_distribution<int> down(-160, 160);
    const int dx = across(random_);
    const int dy = down(random_);

    // It never takes the keys, so the button keeps them however fast it is clicked.
    QWidget* window = gamewindow(world_.button, "numbah", Qt::WindowDoesNotAcceptFocus);
    auto* label = new QLabel(QString::number(world_.game.clickerinos));
    label->setTextFormat(Qt::PlainText);
    fittedgrid(window)->addWidget(label, 0, 0);
    window->move(world_.anchors.nxpos + dx, world_.anchors.nypos + dy);
    window->show();
    numbah = window;

    // This very window, not whichever is the newest by then; and nothing at
    // all if it went with the main window.
    QPointer<QWidget> self(window);
    world_.timers.after(1000, [self] { delete self.data(); });
}
