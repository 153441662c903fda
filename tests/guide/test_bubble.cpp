// The speech bubble: a window that is never closed, shown and hidden by its
// key colour alone, and the typewriter that fills it.
#include "guide/bubble.h"
#include "support/screenreader.h"
#include "support/virtualtime.h"
#include "ui/buttonwindow.h"
#include "ui/keycolour.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The label's text at an instant of virtual time.
struct Said {
    std::int64_t ms;
    const char* text;
};

// Anchors that put the bubble's corner at (x, y).
Anchors bubbleat(int x, int y) {
    Anchors anchors{};
    anchors.txpos = x;
    anchors.typos = y;
    return anchors;
}

class BubbleTest : public ::testing::Test {
protected:
    std::string said() const { return bubble.tipdialogue->text().toStdString(); }
    // Offscreen draws every pixel: what the player sees is the mask.
    QRegion shape() const { return keyshape(bubble.tip); }
    bool boxseen() const { return shape() == QRegion(bubble.tip->rect()); }
    bool anyseen() const { return shape().intersects(bubble.tip->rect()); }
    void expectsaid(const std::vector<Said>& script) {
        for (const Said& s : script) {
            timers.advance(s.ms - timers.now());
            EXPECT_EQ(said(), s.text) << "at " << s.ms << " ms";
        }
    }

    ButtonWindow button;
    VirtualTimers timers;
    const Anchors anchors = bubbleat(285, 245);
    Bubble bubble{&button, timers, anchors};
};

// Records whether a "tip" window had any visible pixel when it was first shown.
class FirstShow : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->windowTitle() == "tip" && !seen) {
            seen = true;
            anyseen = keyshape(widget).intersects(widget->rect());
        }
        return false;
    }
    bool seen = false;
    bool anyseen = true;
};

// Even when the first step of a talk is to show it.
TEST(Bubble, IsKeyedOutBeforeItIsFirstShown) {
    ButtonWindow button;
    VirtualTimers timers;
    FirstShow watch;
    qApp->installEventFilter(&watch);
    const Anchors anchors = bubbleat(285, 245);
    Bubble bubble(&button, timers, anchors);
    // Prepared ahead of a talk, it is still not made, let alone shown.
    bubble.prepare();
    EXPECT_TRUE(bubble.tip->testAttribute(Qt::WA_WState_Polished));
    EXPECT_FALSE(bubble.tip->testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(watch.seen);  // nothing to show before a talk
    bubble.show();
    qApp->removeEventFilter(&watch);
    ASSERT_TRUE(watch.seen);
    EXPECT_FALSE(watch.anyseen);
}

TEST_F(BubbleTest, IsAMappedFramelessToolWindowThatNeverTakesTheKeys) {
    QWidget* tip = bubble.tip;
    // Not on the screen until the first step of a talk, which is a hide here.
    EXPECT_FALSE(tip->isVisible());
    bubble.hide();
    EXPECT_EQ(tip->windowTitle(), "tip");
    EXPECT_TRUE(tip->isWindow());
    EXPECT_EQ(tip->parentWidget(), &button);
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::Tool,
                                Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(tip->windowFlags().testFlag(flag)) << flag;
    EXPECT_TRUE(tip->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->pos(), QPoint(285, 245));
    // Hidden and empty: nothing of it is seen.
    EXPECT_EQ(said(), "");
    EXPECT_FALSE(anyseen());
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(BubbleTest, TypesOneCharacterAtOnceAndEachFurtherOneAfterTheSpeed) {
    bubble.tiptalko(20, "oh!");
    EXPECT_EQ(said(), "o");  // within the call
    expectsaid({{19, "o"}, {20, "oh"}, {39, "oh"}, {40, "oh!"}, {60, "oh!"}});
    // The run at 60 ms found the line complete and armed nothing more.
    EXPECT_EQ(timers.pending(), 0u);

    // At speed 0 each further character still waits for a timer pass.
    bubble.tiptalko(0, "ab");
    EXPECT_EQ(said(), "a");
    timers.advance(0);
    EXPECT_EQ(said(), "ab");
    timers.advance(0);
    EXPECT_EQ(timers.pending(), 0u);

    // An empty line changes nothing; a single space blanks the whole label.
    bubble.tiptalko(20, "");
    EXPECT_EQ(said(), "ab");
    EXPECT_EQ(timers.pending(), 0u);
    bubble.tiptalko(0, " ");
    EXPECT_EQ(said(), " ");
}

TEST_F(BubbleTest, LinesTypedTogetherTakeTurnsAndTheLastWriterStands) {
    bubble.tiptalko(20, "oh!");
    timers.advance(10);
    bubble.tiptalko(700, "...");
    EXPECT_EQ(said(), ".");
    expectsaid({{20, "oh"}, {40, "oh!"}, {709, "oh!"}, {710, ".."}, {1410, "..."}, {5000, "..."}});
    EXPECT_EQ(timers.pending(), 0u);
}

// A screen reader, even one that starts after the bubble is made, hears each
// line once it is whole, as the bubble's name, and never the letters typed
// on the way: not from the bubble, nor from the label inside it.
TEST_F(BubbleTest, AScreenReaderIsToldEachWholeLineNeverItsLetters) {
    ScreenReader reader;
    QAccessibleInterface* tip = QAccessible::queryAccessibleInterface(bubble.tip);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->role(), QAccessible::Notification);
    EXPECT_EQ(tip->childCount(), 0);

    bubble.tiptalko(20, "oh!");
    timers.advance(10);
    bubble.tiptalko(700, "...");
    const struct {
        std::int64_t ms;
        const char* shown;
        const char* name;
    } script[] = {{20, "oh", ""}, {40, "oh!", "oh!"}, {710, "..", "oh!"}, {1410, "...", "..."}};
    for (const auto& s : script) {
        timers.advance(s.ms - timers.now());
        EXPECT_EQ(said(), s.shown) << s.ms << " ms";
        EXPECT_EQ(tip->text(QAccessible::Name), s.name) << s.ms << " ms";
    }
    // The label inside keeps a name of its own, whatever it shows.
    std::vector<QString> told;
    for (const Told& t : ScreenReader::heard()) {
        if (t.object == bubble.tipdialogue) {
            EXPECT_EQ(t.name, "Vuruze") << t.event;
        }
        if (t.object != bubble.tip) continue;
        EXPECT_TRUE(t.name.isEmpty() || t.name == "oh!" || t.name == "...")
            << t.event << " " << t.name.toStdString();
        if (t.event == QAccessible::ObjectShow && !t.name.isEmpty()) told.push_back(t.name);
    }
    EXPECT_EQ(told, (std::vector<QString>{"oh!", "..."}));
}

TEST_F(BubbleTest, HiddenShowsOnlyTheLetteringAndShownTheWholeBox) {
    bubble.tiptalko(0, "oh!");
    timers.advance(0);
    timers.advance(0);
    ASSERT_EQ(said(), "oh!");
    const QRegion lettering = shape();
    EXPECT_TRUE(anyseen());
    EXPECT_FALSE(boxseen());
    EXPECT_FALSE(lettering.contains(QPoint(0, 0)));  // the grey around the text
    EXPECT_TRUE(bubble.tip->rect().contains(lettering.boundingRect()));

    bubble.show();
    EXPECT_TRUE(boxseen());
    bubble.show();  // showing a shown bubble changes nothing
    EXPECT_TRUE(boxseen());
    bubble.hide();
    EXPECT_EQ(shape(), lettering);

    // A blank line leaves a hidden bubble with nothing to see.
    bubble.tiptalko(0, " ");
    EXPECT_FALSE(anyseen());
}

TEST_F(BubbleTest, ShapeFollowsTheTextEvenWhenItsSizeStaysTheSame) {
    // Digits share one width in the usual fonts: the window keeps its size.
    bubble.tiptalko(0, "1");
    const QSize size = bubble.tip->size();
    const QRegion one = shape();
    bubble.tiptalko(0, "7");
    ASSERT_EQ(bubble.tip->size(), size);
    EXPECT_TRUE(anyseen());
    EXPECT_NE(shape(), one);
}

TEST_F(BubbleTest, WindowTakesTheLabelsSizeWithItsCornerFixed) {
    bubble.show();
    int lastwidth = 0;
    for (const char* line : {"o", "oh", "oh!", "sorry I wasn't expecting visitors"}) {
        bubble.tiptalko(0, line);
        timers.advance(1000);
        ASSERT_EQ(said(), line);
        EXPECT_EQ(bubble.tip->pos(), QPoint(285, 245)) << line;
        EXPECT_EQ(bubble.tip->size(), bubble.tipdialogue->size()) << line;
        EXPECT_EQ(bubble.tipdialogue->pos(), QPoint(0, 0)) << line;
        EXPECT_GT(bubble.tip->width(), lastwidth) << line;
        EXPECT_TRUE(boxseen()) << line;
        lastwidth = bubble.tip->width();
    }
    // A shorter line shrinks it again.
    bubble.tiptalko(0, " ");
    EXPECT_LT(bubble.tip->width(), lastwidth);
    EXPECT_EQ(bubble.tip->size(), bubble.tipdialogue->size());
    EXPECT_EQ(bubble.tip->pos(), QPoint(285, 245));
    EXPECT_TRUE(boxseen());
}

}  // namespace
