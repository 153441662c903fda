// The tray's menu and what it does: hiding every window of the game and
// bringing each back where it was while play goes on, and the entry that
// starts the game at login.
#include "ui/autostart.h"
#include "ui/clicking.h"
#include "ui/hiding.h"
#include "ui/monitors.h"
#include "ui/shop.h"
#include "ui/tray.h"
#include "windowtesting.h"

#include "guide/bubble.h"

#include <qpa/qwindowsysteminterface.h>
#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct TrayWorld {
    TrayWorld() {
        tray.play(gw.world, hiding);
        gw.button->show();
        gw.button->activateWindow();
    }
    QPixmap image{101, 51};
    GameWorld gw{savewith(10, 0, 2)};
    Hiding hiding{gw.world};
    Tray tray{image};
};

TEST(Tray, HiddenEveryWindowGoesWhilePlayGoesOnAndShownEachComesBackWhereItWas) {
    TrayWorld t;
    Shop shop(t.gw.world);
    Clicking clicking(t.gw.world);
    shop.el_shop();
    clicking.buttonclick();  // a floating number, gone within a second
    Bubble bubble(t.gw.button.get(), t.gw.timers, t.gw.world.anchors);
    ASSERT_TRUE(shop.shop->isVisible());
    ASSERT_TRUE(clicking.numbah->isVisible());
    const QPoint button = t.gw.button->pos(), shopat = shop.shop->pos();
    const Anchors before = t.gw.world.anchors;

    t.tray.hideshow->trigger();
    EXPECT_TRUE(t.hiding.hidden());
    EXPECT_EQ(t.tray.hideshow->text(), "Show the button");
    EXPECT_FALSE(t.gw.button->isVisible());
    EXPECT_FALSE(shop.shop->isVisible());
    EXPECT_FALSE(clicking.numbah->isVisible());
    // A talk's bubble that comes while the button is hidden goes at once.
    bubble.show();
    ASSERT_TRUE(bubble.tip->isVisible());
    t.gw.timers.advance(0);
    EXPECT_FALSE(bubble.tip->isVisible());

    // The income and its saves go on.
    const std::int64_t clicks = t.gw.game.clickerinos();
    t.gw.timers.advance(5 * 1100);
    EXPECT_EQ(t.gw.game.clickerinos(), clicks + 5 * 2);
    EXPECT_EQ(t.gw.ondisk()["playerdata"]["clicks"], clicks + 5 * 2);

    t.tray.hideshow->trigger();
    EXPECT_FALSE(t.hiding.hidden());
    EXPECT_EQ(t.tray.hideshow->text(), "Hide the button");
    EXPECT_TRUE(t.gw.button->isVisible());
    EXPECT_TRUE(shop.shop->isVisible());
    EXPECT_TRUE(bubble.tip->isVisible());
    // The number had its second while the button was away.
    EXPECT_FALSE(clicking.numbah && clicking.numbah->isVisible());
    EXPECT_EQ(t.gw.button->pos(), button);
    EXPECT_EQ(shop.shop->pos(), shopat);
    EXPECT_EQ(t.gw.world.anchors.xpos, before.xpos);
    EXPECT_EQ(t.gw.world.anchors.sxpos, before.sxpos);
    EXPECT_EQ(t.gw.world.anchors.typos, before.typos);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), t.gw.button.get());

    // A window closed while the button was away stays closed.
    t.tray.hideshow->trigger();
    shop.el_shop();
    t.tray.hideshow->trigger();
    EXPECT_FALSE(shop.shop && shop.shop->isVisible());
}

// A monitor that goes while the button is hidden takes the hidden windows
// with it: shown again, each is on the monitor left, where it was beside the
// button.
TEST(Tray, HiddenWindowsComeBackOnTheMonitorLeftWhenTheirsWent) {
    TrayWorld t;
    keepinreach(t.gw.world);
    Shop shop(t.gw.world);
    shop.el_shop();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect was = screen->geometry();
    const QPoint button = t.gw.button->pos(), shopat = shop.shop->pos();

    t.tray.hideshow->trigger();
    const QRect now = was.translated(1000, 200);
    QWindowSystemInterface::handleScreenGeometryChange(screen, now, now);
    QWindowSystemInterface::flushWindowSystemEvents();
    t.gw.timers.advance(0);
    t.tray.hideshow->trigger();

    EXPECT_TRUE(now.contains(t.gw.button->geometry()));
    EXPECT_TRUE(now.contains(shop.shop->geometry()));
    EXPECT_EQ(shop.shop->pos() - t.gw.button->pos(), shopat - button);
    QWindowSystemInterface::handleScreenGeometryChange(screen, was, was);
    QWindowSystemInterface::flushWindowSystemEvents();
}

TEST(Tray, QuitIsTheQuitDialogsAndTheToolTipCountsClicks) {
    TrayWorld t;
    int quits = 0;
    t.tray.quit = [&quits] { ++quits; };
    t.tray.quitter->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(Tray::tipfor(1), "Clickerinos: 1 click");
    EXPECT_EQ(Tray::tipfor(1234567), "Clickerinos: 1234567 clicks");
}

// XDG_CONFIG_HOME set for the test's length.
struct ConfigHome {
    explicit ConfigHome(const std::string& value) : was(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(value));
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", was); }
    QByteArray was;
};

// Each entry chosen through its accessible press action, as a screen reader or
// switch access does, does what a click does and closes the menu as a click
// does: a menu left open would keep the next right-click on the icon from
// opening it.
TEST(Tray, AnEntryChosenThroughItsAccessibleActionClosesTheMenu) {
    TempDir config;
    const ConfigHome home(config.path().string());
    TrayWorld t;
    int quits = 0;
    t.tray.quit = [&quits] { ++quits; };
    const struct {
        QAction* entry;
        std::function<bool()> done;
    } cases[] = {
        {t.tray.hideshow, [&] { return t.hiding.hidden(); }},
        {t.tray.hideshow, [&] { return !t.hiding.hidden(); }},
        {t.tray.atlogin, [] { return startsatlogin(); }},
        {t.tray.quitter, [&] { return quits == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry->text().toStdString());
        t.tray.menu->popup(QPoint(10, 10));
        ASSERT_TRUE(t.tray.menu->isVisible());
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(t.tray.menu.get());
        ASSERT_TRUE(menu);
        QAccessibleInterface* item = nullptr;
        for (int i = 0; i < menu->childCount(); ++i)
            if (menu->child(i)->text(QAccessible::Name) == c.entry->text()) item = menu->child(i);
        ASSERT_TRUE(item && item->actionInterface());
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.done());
        EXPECT_FALSE(t.tray.menu->isVisible());
    }
}

TEST(StartAtLogin, TheMenuWritesAnEntryThatRunsThisGameInItsFolderAndRemovesIt) {
    TempDir config;
    const ConfigHome home(config.path().string());
    const auto entry = config / "autostart" / "clickerinos.desktop";
    ASSERT_EQ(autostartfile(), entry.string());
    TrayWorld t;
    t.tray.menu->aboutToShow();
    EXPECT_FALSE(t.tray.atlogin->isChecked());

    t.tray.atlogin->trigger();
    EXPECT_TRUE(t.tray.atlogin->isChecked());
    EXPECT_TRUE(startsatlogin());
    const std::string text = slurp(entry);
    EXPECT_EQ(text, autostartentry(QCoreApplication::applicationFilePath().toStdString(),
                                   QDir::currentPath().toStdString()));
    EXPECT_NE(
        text.find("\nExec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\"\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\nPath=" + QDir::currentPath().toStdString() + "\n"), std::string::npos)
        << text;
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config / "autostart"), {}), 1);

    // Switched off by the desktop's own settings: the menu says so.
    spit(entry, text + "Hidden=true\n");
    t.tray.menu->aboutToShow();
    EXPECT_FALSE(t.tray.atlogin->isChecked());
    t.tray.atlogin->trigger();
    EXPECT_TRUE(startsatlogin());
    t.tray.atlogin->trigger();
    EXPECT_FALSE(t.tray.atlogin->isChecked());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(startsatlogin());
}

TEST(StartAtLogin, WithoutAnAbsoluteConfigHomeTheEntryIsInDotConfig) {
    for (const char* value : {"", "relative/config"}) {
        const ConfigHome home(value);
        EXPECT_EQ(autostartfile(),
                  QDir::homePath().toStdString() + "/.config/autostart/clickerinos.desktop");
    }
}

TEST(StartAtLogin, ExecQuotesTheProgramAsDesktopsUnquoteIt) {
    struct Case {
        const char *program, *folder, *exec, *path;
    };
    // Quoted for Exec first (\" \` \$ \\ and %%), then escaped as a string (\\);
    // TryExec, which names the program to look for, only as a string.
    for (const Case& c : {
             Case{"/usr/games/clickerinos", "", R"("/usr/games/clickerinos")", nullptr},
             Case{"/home/a b/build/clickerinos", "/home/a b/build",
                  R"("/home/a b/build/clickerinos")", "/home/a b/build"},
             Case{"/x/$HOME \"q\" `c` 100%/c", "/x", R"("/x/\\$HOME \\"q\\" \\`c\\` 100%%/c")",
                  "/x"},
             Case{"/x\\y/c", "/x\\y\nz", R"("/x\\\\y/c")", R"(/x\\y\nz)"},
         }) {
        SCOPED_TRACE(c.program);
        const std::string entry = autostartentry(c.program, c.folder);
        EXPECT_NE(entry.find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << entry;
        if (c.path)
            EXPECT_NE(entry.find(std::string("\nPath=") + c.path + "\n"), std::string::npos)
                << entry;
        else
            EXPECT_EQ(entry.find("Path="), std::string::npos) << entry;
        EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
    }
    EXPECT_NE(autostartentry("/x\\y/c", "").find("\nTryExec=/x\\\\y/c\n"), std::string::npos);
}

}  // namespace
