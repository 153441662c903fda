#include "ui/tray.h"

#include "state/console.h"
#include "ui/autostart.h"
#include "ui/hiding.h"
#include "ui/keycolour.h"
#include "ui/trayicon.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include <string>

namespace {

// The button as an icon: the key colour is no part of it.
QIcon icon(const QPixmap& image) {
    QPixmap keyless = image;
    keyless.setMask(image.createMaskFromColor(keygreen, Qt::MaskInColor));
    return QIcon(keyless);
}

}  // namespace

Tray::Tray(const QPixmap& image) : menu(std::make_unique<QMenu>()) {
    // A click closes the menu before its entry is done; an entry chosen any
    // other way (its accessible press action, as a screen reader or switch
    // access does) is done without, and the menu would stay on the screen:
    // each entry closes it first.
    const auto entry = [this](const char* text) {
        QAction* action = menu->addAction(text);
        QObject::connect(action, &QAction::triggered, menu.get(), &QMenu::hide);
        return action;
    };
    hideshow = entry("Hide the button");
    hideshow->setEnabled(false);
    QObject::connect(hideshow, &QAction::triggered, menu.get(), [this] {
        if (hiding_->hidden())
            hiding_->showbutton();
        else
            hiding_->hidebutton();
    });
    atlogin = entry("Start at login");
    atlogin->setCheckable(true);
    // The system says whether the game starts at login, and may change its
    // mind meanwhile (the desktop's own settings): asked each time.
    QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(),
                     [this] { atlogin->setChecked(startsatlogin()); });
    QObject::connect(atlogin, &QAction::triggered, menu.get(), [this](bool on) {
        if (const auto why = startatlogin(on)) writeline(stderr, "clickerinos: " + *why);
        atlogin->setChecked(startsatlogin());
    });
    quitter = entry("Quit");
    quitter->setEnabled(false);
    QObject::connect(quitter, &QAction::triggered, menu.get(), [this] {
        if (quit) quit();
    });

    icon_ = platformtray(icon(image), menu.get(), "Clickerinos");
    // A hidden button leaves no window on the screen once the menu has gone:
    // no end of the game.
    if (icon_) QApplication::setQuitOnLastWindowClosed(false);
}

Tray::~Tray() = default;

void Tray::play(World& world, Hiding& hiding) {
    world_ = &world;
    hiding_ = &hiding;
    hiding.changed = [this] { label(); };
    hideshow->setEnabled(true);
    quitter->setEnabled(true);
    // The game's windows gone, the game is ending: the icon goes with them.
    QObject::connect(world.button, &QObject::destroyed, menu.get(), [this] {
        icon_.reset();
        hideshow->setEnabled(false);
        quitter->setEnabled(false);
    });
    if (!icon_) return;
    icon_->clicked = [this] { hiding_->showbutton(); };
    tip();
}

QString Tray::tipfor(std::int64_t clicks) {
    return "Clickerinos: " + QString::number(clicks) + (clicks == 1 ? " click" : " clicks");
}

void Tray::changed() {
    if (!world_ || !icon_ || tipdue_) return;
    tipdue_ = true;
    world_->timers.after(tippace, [this] {
        tipdue_ = false;
        tip();
    });
}

void Tray::tip() {
    if (!icon_ || world_->game.clickerinos() == tipped_) return;
    tipped_ = world_->game.clickerinos();
    icon_->settip(tipfor(tipped_));
}

void Tray::label() { hideshow->setText(hiding_->hidden() ? "Show the button" : "Hide the button"); }
