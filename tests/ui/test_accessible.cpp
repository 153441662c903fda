// What a screen reader is told of each window of the game: its role, name and
// description, what its opening tells, and what its press action does.
#include "guide/guide.h"
#include "support/screenreader.h"
#include "ui/clicking.h"
#include "ui/inventory.h"
#include "ui/quitdialog.h"
#include "ui/shop.h"
#include "windowtesting.h"

#include <QAccessible>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// A whole game, its windows bound to the button as start-up binds them, made
// while a screen reader listens.
struct Heard {
    explicit Heard(std::int64_t clicks) : gw(savewith(clicks)) {
        gw.button->buttonclick = [this] { clicking.buttonclick(); };
        clicking.clickcheck = [this] { guide.clickcheck(); };
        shop.shopcheck = [this] { guide.shopcheck(); };
    }
    std::int64_t diskclicks() { return gw.ondisk()["playerdata"]["clicks"].get<std::int64_t>(); }

    ScreenReader reader;
    GameWorld gw;
    Guide guide{gw.world};
    Clicking clicking{gw.world, [](int, int) { return 0; }};
    Shop shop{gw.world};
    Inventory inventory{gw.world};
    QuitDialog quit{gw.world};
};

bool toldas(const QObject* object, QAccessible::Event event, const QString& name) {
    const auto told = ScreenReader::of(object);
    return std::any_of(told.begin(), told.end(),
                       [&](const Told& t) { return t.event == event && t.name == name; });
}

QString nameof(QObject* object) {
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

const QString inventorytext =
    " clicks = 150 \n clicks per click = 0 \n clicks per second = 0 \n idle clicks = 0";

TEST(Accessible, EachWindowSaysWhatItIsAndItsPressActionPlaysAsAPress) {
    const struct Case {
        const char* what;
        std::int64_t clicks;
        std::function<QWidget*(Heard&)> open;  // as the player would
        QAccessible::Role role;
        QString name, description;
        // What its opening told a screen reader of it; InvalidEvent: nothing.
        QAccessible::Event told;
        // For a push button: what its press action did.
        std::function<void(Heard&, QWidget*)> pressed;
    } cases[] = {
        {"the button", 150, [](Heard& h) { return h.gw.button.get(); }, QAccessible::Button,
         "Click", "", QAccessible::InvalidEvent,
         [](Heard& h, QWidget*) {
             // Counted, saved, shown and told, and the guide's first talk begun.
             EXPECT_EQ(h.gw.game.clickerinos(), 151);
             EXPECT_EQ(h.diskclicks(), 151);
             ASSERT_TRUE(h.clicking.numbah);
             EXPECT_TRUE(toldas(h.clicking.numbah, QAccessible::ObjectShow, "151"));
             EXPECT_EQ(h.gw.ondisk()["vuruze"]["tutorial"], 1);
         }},
        {"a price button", 200,
         [](Heard& h) {
             h.shop.el_shop();
             return static_cast<QWidget*>(h.shop.priceb[0].data());
         },
         QAccessible::Button, "+1 Clicks Per Click, 200 Clicks", "", QAccessible::InvalidEvent,
         [](Heard& h, QWidget* b) {
             // A push button's press action is Qt's animated click: the click
             // lands 100 ms on, by a coarse timer (5% either way).
             runloopuntil(200);
             // Bought: the name has the next price...
             EXPECT_EQ(h.gw.game.clickerinos(), 0);
             EXPECT_EQ(nameof(b), "+1 Clicks Per Click, 400 Clicks");
             // ...and a refusal is told, and then the price again.
             QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(
                 QAccessibleActionInterface::pressAction());
             runloopuntil(200);
             EXPECT_TRUE(toldas(b, QAccessible::NameChanged, "+1 Clicks Per Click, Broke, L"));
             h.gw.timers.advance(1000);
             EXPECT_EQ(nameof(b), "+1 Clicks Per Click, 400 Clicks");
         }},
        {"the shop", 150,
         [](Heard& h) {
             h.shop.el_shop();
             return h.shop.shop.data();
         },
         QAccessible::Dialog, "Shop", "", QAccessible::ObjectShow, nullptr},
        {"the inventory", 150,
         [](Heard& h) {
             h.inventory.inventoro();
             return h.inventory.inventory.data();
         },
         QAccessible::Dialog, "Inventory", inventorytext, QAccessible::ObjectShow, nullptr},
        {"the quit dialog", 150,
         [](Heard& h) {
             h.quit.quitter();
             return h.quit.rwindow.data();
         },
         QAccessible::AlertMessage, "Quit", "Are You Sure You Want to Quit?", QAccessible::Alert,
         nullptr},
        {"the floating number", 150,
         [](Heard& h) {
             h.clicking.buttonclick();
             return h.clicking.numbah.data();
         },
         QAccessible::Notification, "151", "", QAccessible::ObjectShow, nullptr},
        {"the guide's bubble, a line once whole", 0,
         [](Heard& h) {
             h.clicking.buttonclick();  // the first talk: "oh!" at 20 ms a letter
             h.gw.timers.advance(40);
             return h.guide.bubble.tip.data();
         },
         QAccessible::Notification, "oh!", "", QAccessible::ObjectShow, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Heard h(c.clicks);
        QWidget* widget = c.open(h);
        ASSERT_NE(widget, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
        EXPECT_EQ(iface->text(QAccessible::Description), c.description);
        if (c.told != QAccessible::InvalidEvent) {
            EXPECT_TRUE(toldas(widget, c.told, c.name));
        }
        // None of it took the keys from the button.
        EXPECT_FALSE(widget != h.gw.button.get() && widget->isActiveWindow());

        QAccessibleActionInterface* actions = iface->actionInterface();
        const bool presses =
            actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(presses, bool(c.pressed));
        if (!presses || !c.pressed) continue;
        actions->doAction(QAccessibleActionInterface::pressAction());
        c.pressed(h, widget);
    }
}

}  // namespace
