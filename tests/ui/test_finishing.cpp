// The window of a game that is finishing its save: none for a write that is
// quick, one where the button was for a slow write, gone when the write is
// done, and a way to end without it once the disk has kept it back too long.
#include "ui/finishing.h"

#include "support/virtualtime.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

constexpr Anchors at800x600 = anchorsfor(800, 600, 196, 196);

// Whether window's middle is the screen's, give or take the pixel that an even
// size leaves.
bool middled(const QWidget* window) {
    return (window->geometry().center() - QPoint(400, 300)).manhattanLength() <= 2;
}

struct Ending {
    VirtualTimers timers;
    bool written = false;
    Finishing finishing{timers, at800x600, [this] { return written; }};
};

TEST(Finishing, AQuickWriteShowsNothing) {
    Ending e;
    e.timers.advance(Finishing::moment - Finishing::poll);
    EXPECT_FALSE(e.finishing.over());
    e.written = true;
    e.timers.advance(Finishing::poll);
    EXPECT_TRUE(e.finishing.over());
    EXPECT_FALSE(e.finishing.givenup());
    e.timers.advance(Finishing::limit);
    EXPECT_FALSE(e.finishing.window);
}

TEST(Finishing, ASlowWriteIsShownWhereTheButtonWasUntilItIsDone) {
    Ending e;
    e.timers.advance(Finishing::moment - 1);
    EXPECT_FALSE(e.finishing.window);
    e.timers.advance(1);
    ASSERT_TRUE(e.finishing.window);
    const QWidget* window = e.finishing.window;
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Saving");
    EXPECT_EQ(e.finishing.text->text(), "Saving the game...");
    EXPECT_TRUE(middled(window));
    EXPECT_FALSE(e.finishing.endnow);

    e.timers.advance(Finishing::limit - Finishing::moment - 1);
    EXPECT_FALSE(e.finishing.endnow);
    e.written = true;
    e.timers.advance(Finishing::poll);
    EXPECT_TRUE(e.finishing.over());
    EXPECT_FALSE(e.finishing.givenup());
    EXPECT_FALSE(e.finishing.window);
    e.timers.advance(Finishing::limit);
    EXPECT_FALSE(e.finishing.window);
}

TEST(Finishing, AWriteKeptBackPastTheLimitCanBeGivenUp) {
    Ending e;
    e.timers.advance(Finishing::limit);
    ASSERT_TRUE(e.finishing.endnow);
    EXPECT_TRUE(e.finishing.endnow->isVisible());
    EXPECT_EQ(e.finishing.endnow->text(), "End without saving");
    EXPECT_TRUE(
        e.finishing.text->text().startsWith("The disk has not finished the save in 10 seconds."))
        << e.finishing.text->text().toStdString();
    // Still where the button was, grown by the offer.
    EXPECT_TRUE(middled(e.finishing.window));
    e.timers.advance(60'000);
    EXPECT_FALSE(e.finishing.over());
    e.finishing.endnow->click();
    EXPECT_TRUE(e.finishing.over());
    EXPECT_TRUE(e.finishing.givenup());
}

}  // namespace
