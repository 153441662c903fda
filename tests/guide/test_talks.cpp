// The three talks and the progress checks that start them, on a whole game
// with its save on disk and virtual time.
#include "guide/guide.h"
#include "support/gameworld.h"
#include "support/testsave.h"
#include "ui/keycolour.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

const char* const bored = "you're bored, here have a massive difficulty spike\n";

ordered_json save(std::int64_t clicks, std::int64_t cpc, std::int64_t tutorial,
                  std::int64_t parttwo, std::int64_t cps = 0) {
    return testsave({.clicks = clicks,
                     .cpc = cpc,
                     .cps = cps,
                     .tutorial = tutorial,
                     .tutorialparttwo = parttwo});
}

// What the player sees of the bubble.
enum Seen { nothing, lettering, box };

// A game with its guide, as start-up makes them.
struct Play {
    explicit Play(const ordered_json& doc = testsave()) : w(doc), guide(w.world) {}

    // What a left press on the button does, less the floating number.
    void click() {
        w.game.clickgain();
        guide.clickcheck();
    }
    void until(std::int64_t ms) { w.timers.advance(ms - w.timers.now()); }
    std::string said() const { return guide.bubble.tipdialogue->text().toStdString(); }
    // Offscreen draws every pixel: what the player would see is the mask.
    Seen seen() const {
        const QRegion shape = keyshape(guide.bubble.tip);
        const QRect whole = guide.bubble.tip->rect();
        return shape == QRegion(whole) ? box : shape.intersects(whole) ? lettering : nothing;
    }
    ordered_json flags() { return w.ondisk()["vuruze"]; }

    GameWorld w;
    Guide guide;
};

ordered_json flags(std::int64_t tutorial, std::int64_t parttwo) {
    return {{"tutorial", tutorial}, {"tutorialparttwo", parttwo}};
}

// The guide's console lines, kept for the test.
struct Console {
    explicit Console(Guide& guide) {
        guide.console = [this](const std::string& line) { out += line + "\n"; };
    }
    std::string out;
};

// The bubble at an instant of virtual time: its text, and what of it is seen.
struct Instant {
    std::int64_t ms;
    const char* text;
    Seen seen;
};

void expectinstants(Play& p, const std::vector<Instant>& instants) {
    for (const Instant& i : instants) {
        p.until(i.ms);
        EXPECT_EQ(p.said(), i.text) << "at " << i.ms << " ms";
        EXPECT_EQ(p.seen(), i.seen) << "at " << i.ms << " ms";
    }
}

TEST(Talks, FollowTheirTimetables) {
    struct Case {
        int sesh;
        std::vector<Instant> instants;
    } cases[] = {
        {1,
         {{0, "o", box},
          {2299, "oh!", box},
          {5700, "..", box},
          {6399, "..", box},
          {6400, "...", box},
          {14013, "wait you already know that because you clicked to summon me", box},
          {29499, "OK THATS EVERYTHING FOR NOW BYE!", box},
          {29500, " ", box},
          {29600, " ", nothing},
          {60000, " ", nothing}}},
        // No goodbye: the last line stays up in its box.
        {2,
         {{0, "h", box},
          {1540, "I ", box},
          {9974, "go on, give it a tr", box},
          {9975, "go on, give it a try", box},
          {60000, "go on, give it a try", box}}},
        // Started in a run where the bubble is still hidden: bare lettering
        // until its show step.
        {3,
         {{0, "n", lettering},
          {2630, "now I'm sure you can figure out how a shop works", lettering},
          {11900, " ", nothing},
          {13999, " ", nothing},
          {14000, " ", box},
          {14100, "a", box},
          {18810, "ok NOW thats everything, cya", box},
          {21000, " ", box},
          {21100, " ", nothing}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "talk " << c.sesh);
        Play p;
        p.guide.tipyap(c.sesh);
        expectinstants(p, c.instants);
    }
}

TEST(Talks, OtherNumbersSayNothing) {
    for (int sesh : {0, 4, -1}) {
        Play p;
        const auto armed = p.w.timers.pending();
        p.guide.tipyap(sesh);
        EXPECT_EQ(p.w.timers.pending(), armed) << sesh;
        EXPECT_EQ(p.said(), "") << sesh;
        EXPECT_EQ(p.seen(), nothing) << sesh;
    }
}

TEST(Clickcheck, FirstClickStartsTalkOneOnceAndSavesIt) {
    Play p;
    p.click();
    EXPECT_EQ(p.w.game.clickerinos(), 1);
    EXPECT_EQ(p.said(), "o");
    EXPECT_EQ(p.seen(), box);
    EXPECT_EQ(p.flags(), flags(1, 0));
    // A second click does not start it again.
    p.until(2300);
    p.click();
    EXPECT_EQ(p.said(), "h");
    EXPECT_EQ(p.flags(), flags(1, 0));
}

TEST(Clickcheck, TalkTwoNeedsAClickLandingOnExactlyHundred) {
    struct Case {
        std::int64_t clicks, cpc, tutorial, parttwo;
        bool talk2;
    } cases[] = {
        {99, 0, 1, 0, true},    // lands on it
        {98, 1, 1, 0, true},    // lands on it two at a time
        {99, 1, 1, 0, false},   // jumps over it
        {100, 0, 1, 0, false},  // leaves it
        {99, 0, 1, 1, false},   // already said
        {99, 0, 1, 2, false},   // long said
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, cpc " << c.cpc << ", flags "
                                        << c.tutorial << "/" << c.parttwo);
        Play p(save(c.clicks, c.cpc, c.tutorial, c.parttwo));
        p.click();
        EXPECT_EQ(p.said(), c.talk2 ? "h" : "");
        EXPECT_EQ(p.flags(), flags(1, c.talk2 ? 1 : c.parttwo));
    }
}

TEST(Clickcheck, IncomeOntoHundredStartsNoTalk) {
    Play p(save(98, 0, 1, 0, 1));  // start-up's first tick makes it 99
    p.until(1100);
    ASSERT_EQ(p.w.game.clickerinos(), 100);
    p.click();
    EXPECT_EQ(p.said(), "");
    EXPECT_EQ(p.flags(), flags(1, 0));
}

TEST(Clickcheck, ClickOntoHundredInANewGameStartsTwoTalksThatInterleave) {
    Play p(save(99, 0, 0, 0));
    p.click();
    EXPECT_EQ(p.flags(), flags(1, 1));
    expectinstants(p, {
                          {0, "h", box},  // talk 2 spoke last
                          {20, "oh", box},
                          {40, "oh!", box},  // both wrote; talk 1's timer was armed later
                          {80, "hey", box},
                          {5700, "..", box},
                          // Talk 2 is long complete when talk 1 blanks the bubble
                          // and hides the box it had shown.
                          {29500, " ", box},
                          {29600, " ", nothing},
                      });
}

TEST(Clickcheck, TalkOnesHideLeavesTalkTwosLineAsBareLettering) {
    Play p(save(98, 0, 0, 0));
    p.click();  // 99: talk 1
    // Talk 2's line at its 7500 ms is being typed from 29400 ms on, across
    // talk 1's blank at 29500 and hide at 29600.
    p.until(21900);
    p.click();  // 100: talk 2
    expectinstants(p, {
                          {29450, "but", box},
                          {29550, "but you", box},
                          {29650, "but you can", lettering},
                          {30325, "but you can press Q to access the shop", lettering},
                          {31875, "go on, give it a try", lettering},
                      });
    // The box comes back with talk 3's show step.
    p.until(40000);
    p.guide.shopcheck();
    EXPECT_EQ(p.flags(), flags(1, 2));
    expectinstants(p, {{40000, "n", lettering}, {53999, " ", nothing}, {54000, " ", box}});
}

TEST(Shopcheck, StartsTalkThreeOnceAfterTalkTwo) {
    for (std::int64_t parttwo : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "tutorialparttwo " << parttwo);
        Play p(save(0, 0, 1, parttwo));
        p.guide.shopcheck();
        EXPECT_EQ(p.said(), parttwo == 1 ? "n" : "");
        EXPECT_EQ(p.flags(), flags(1, parttwo == 1 ? 2 : parttwo));
    }
    // Every press is checked, but talk 3 is not started again.
    Play p(save(0, 0, 1, 1));
    p.guide.shopcheck();
    p.until(790);
    p.guide.shopcheck();
    EXPECT_EQ(p.said(), "no");
    EXPECT_EQ(p.flags(), flags(1, 2));
}

TEST(Shopcheck, PressDuringTalkTwoInterleavesBothTalks) {
    Play p(save(99, 0, 1, 0));
    p.click();  // talk 2
    p.until(9500);
    p.guide.shopcheck();  // talk 3, while talk 2's last line types
    EXPECT_EQ(p.flags(), flags(1, 2));
    expectinstants(p, {
                          {9500, "n", box},  // talk 3 wrote after talk 2's "g"
                          {9525, "go", box},
                          {9540, "ni", box},
                          {9975, "go on, give it a try", box},
                          {10330, "now", box},  // talk 3 goes on by its table
                      });
}

TEST(Clickcheck, ConsoleLineOnlyOnClicksLandingOnExactlyTenThousand) {
    struct Case {
        std::int64_t clicks, cpc, cps, waited;
        bool line;
    } cases[] = {
        {9999, 0, 0, 0, true},      // lands on it
        {9998, 1, 0, 0, true},      // lands on it two at a time
        {10000, 0, 0, 0, false},    // leaves it
        {9999, 1, 0, 0, false},     // jumps over it
        {9999, 0, 1, 1100, false},  // the income lands on it, the click goes past
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.clicks << " clicks, cpc " << c.cpc << ", cps " << c.cps);
        Play p(save(c.clicks, c.cpc, 1, 2, c.cps));
        Console cout(p.guide);
        p.until(c.waited);
        p.click();
        EXPECT_EQ(cout.out, c.line ? bored : "");
    }
}

TEST(Clickcheck, ConsoleLineComesEveryTimeAClickLandsOnTenThousand) {
    Play p(save(9999, 0, 1, 2));
    Console cout(p.guide);
    p.click();
    // Back under it through a purchase, and up again two at a time.
    ASSERT_TRUE(p.w.game.buy(0).bought);
    ASSERT_EQ(p.w.game.clickerinos(), 9800);
    for (int i = 0; i < 100; ++i) p.click();
    ASSERT_EQ(p.w.game.clickerinos(), 10000);
    EXPECT_EQ(cout.out, std::string(bored) + bored);
}

TEST(Progress, MissingOrBrokenFlagsAreReportedOnceAndSkipTheirChecks) {
    struct Case {
        const char* what;
        ordered_json vuruze;  // null: no "vuruze" member at all
        std::int64_t clicks;
        bool line;            // whether the 10000 check is reached
        std::size_t reports;  // one per broken flag that is read, not one per click
    } cases[] = {
        {"no vuruze", nullptr, 9999, false, 2},
        {"vuruze not an object", ordered_json::array({0, 0}), 9999, false, 2},
        {"tutorial missing", {{"tutorialparttwo", 0}}, 9999, false, 1},
        {"tutorial a string", {{"tutorial", "0"}, {"tutorialparttwo", 0}}, 9999, false, 1},
        {"tutorial a fraction", {{"tutorial", 0.0}, {"tutorialparttwo", 0}}, 9999, false, 1},
        // Read only when a click lands on exactly 100, and then the later
        // check is skipped; any other click goes on to the 10000 check.
        {"parttwo missing", {{"tutorial", 1}}, 99, false, 1},
        {"parttwo missing", {{"tutorial", 1}}, 9999, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << c.clicks << " clicks");
        ordered_json doc = testsave({.clicks = c.clicks});
        if (c.vuruze.is_null())
            doc.erase("vuruze");
        else
            doc["vuruze"] = c.vuruze;
        Play p(doc);
        Console cout(p.guide);
        p.click();
        p.click();
        p.guide.shopcheck();
        p.guide.shopcheck();
        EXPECT_EQ(p.said(), "");  // no talk
        EXPECT_EQ(cout.out, c.line ? bored : "");
        EXPECT_EQ(p.w.ondisk().contains("vuruze"), !c.vuruze.is_null());
        if (!c.vuruze.is_null()) {
            EXPECT_EQ(p.w.ondisk()["vuruze"], c.vuruze);
        }
        EXPECT_EQ(p.w.reports.size(), c.reports);
        for (const std::string& line : p.w.reports)
            EXPECT_NE(line.find("vuruze"), std::string::npos) << line;
        EXPECT_EQ(p.w.game.clickerinos(), c.clicks + 2);  // the clicks still count
    }
}

TEST(Progress, AFailedSaveNeitherStopsNorRepeatsATalk) {
    Play p(save(99, 0, 0, 0));
    // A folder in the save's place: every save fails until it is gone.
    std::filesystem::remove(p.w.savefile());
    std::filesystem::create_directory(p.w.savefile());
    p.click();
    p.w.game.session().settle();
    EXPECT_FALSE(p.w.reports.empty());
    EXPECT_EQ(p.w.game.data()["vuruze"], flags(1, 1));
    EXPECT_EQ(p.said(), "h");  // both talks started
    p.until(5700);
    p.click();                  // 101
    EXPECT_EQ(p.said(), "..");  // talk 1 goes on, not started afresh
    // The next save that works writes the flags.
    p.w.game.session().settle();
    std::filesystem::remove(p.w.savefile());
    p.click();
    EXPECT_EQ(p.flags(), flags(1, 1));
}

}  // namespace
