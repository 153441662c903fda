// The rules of the game on virtual time: income, stamps, the idle award,
// clicks and purchases, and how a failing save is lived with.
#include "state/game.h"
#include "state/jsonform.h"
#include "support/tempdir.h"
#include "support/testsave.h"
#include "support/virtualtime.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

json savewith(std::int64_t clicks, std::int64_t cpc, std::int64_t cps, std::int64_t idlec,
              json time) {
    return testsave({.clicks = clicks, .cpc = cpc, .cps = cps, .idlec = idlec, .time = time});
}

// Text with its line breaks as the platform writes them (CR LF on Windows).
std::string withtexteol(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string(texteol) : std::string(1, c);
    return out;
}

class Economy : public ::testing::Test {
protected:
    // The file as the test writes it, once the game's own writes are done.
    void write(const json& doc) {
        game.session().settle();
        std::filesystem::create_directories(path.parent_path());
        spit(path, writejson(doc, "\n"));
    }
    // What the file holds once the game's writes are done.
    std::string ondisktext() {
        game.session().settle();
        return slurp(path);
    }
    json ondisk() { return readjson(ondisktext()); }
    // Start-up as the game does it: load, income, idle award, then play,
    // once its save is down.
    void start(const json& doc) {
        write(doc);
        game.loaddata();
        game.clickerspersec();
        game.idleclickgive();
        game.session().play();
        game.session().settle();
    }

    TempDir dir;
    std::filesystem::path path = dir / "_internal" / "internalorgans.json";
    VirtualTimers timers;
    FakeClock clock{1'700'000'000.0};
    Game game{path, timers, clock};
    std::vector<std::string> reports;
    void SetUp() override {
        game.report = [this](const std::string& line) { reports.push_back(line); };
    }
};

TEST_F(Economy, StartUpAddsTheIncomeAtOnceThenAwardsTheTimeAway) {
    // 100 s away at idle level 2, with 3 clicks a second of income.
    start(savewith(10, 0, 3, 2, clock.t - 100.0));
    EXPECT_EQ(game.clickerinos(), 10 + 3 + 200);
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 213);
    EXPECT_DOUBLE_EQ(game.times(), clock.t);
    EXPECT_EQ(ondisk()["playerdata"]["time"], clock.t);
    EXPECT_TRUE(ondisk()["playerdata"]["time"].is_number_float());
}

TEST_F(Economy, IdleAwardRoundsHalvesToEven) {
    struct Case {
        std::int64_t idlec;
        double away;
        std::int64_t award;
    } cases[] = {
        {0, 1e9, 0},     {2, 10.25, 20}, {1, 2.5, 2},
        {1, 3.5, 4},     {1, -2.5, -2},  // the clock was set back
        {3, -10.0, -30}, {1, 0.4999, 0}, {4, 0.625, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.idlec << " idle clicks, " << c.away << " s away");
        write(savewith(1000, 0, 0, c.idlec, clock.t - c.away));
        game.loaddata();
        game.idleclickgive();
        EXPECT_EQ(game.clickerinos(), 1000 + c.award);
        EXPECT_EQ(game.data()["playerdata"]["clicks"], 1000 + c.award);
    }
}

TEST_F(Economy, IncomeAndStampsComeEvery1100Ms) {
    start(savewith(0, 0, 3, 0, 0));
    const double started = clock.t;
    EXPECT_EQ(game.clickerinos(), 3);
    clock.t += 1.0995;
    timers.advance(1099);
    EXPECT_EQ(game.clickerinos(), 3);
    EXPECT_DOUBLE_EQ(game.times(), started);
    timers.advance(1);
    EXPECT_EQ(game.clickerinos(), 6);
    EXPECT_DOUBLE_EQ(game.times(), started + 1.0995);
    EXPECT_EQ(ondisk()["playerdata"]["time"], started + 1.0995);
    timers.advance(11000);
    EXPECT_EQ(game.clickerinos(), 36);
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 36);
    EXPECT_EQ(timers.pending(), 2u);  // one of each chain, never more
}

TEST_F(Economy, TicksThatFallDueTogetherShareOneWrite) {
    start(savewith(0, 0, 3, 0, 0));
    const std::string startup = ondisktext();
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 3);
    // Runs at 1100 ms after both ticks, before anything else that falls due then.
    bool probed = false;
    timers.after(1100, [&] {
        probed = true;
        EXPECT_EQ(game.data()["playerdata"]["clicks"], 6);
        EXPECT_EQ(game.data()["playerdata"]["time"], clock.t);
        EXPECT_EQ(slurp(path), startup);  // neither tick wrote on its own...
        EXPECT_EQ(timers.pending(), 3u);  // ...and one save waits: both ticks' next, and it
    });
    clock.t += 1.1;
    timers.advance(1100);
    EXPECT_TRUE(probed);
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 6);
    EXPECT_EQ(ondisk()["playerdata"]["time"], clock.t);
    EXPECT_EQ(timers.pending(), 2u);
}

#ifndef _WIN32
// A pipe put in the file's place is replaced like a file, never waited on.
TEST_F(Economy, ATickNeverWaitsOnAPipeInTheSavesPlace) {
    start(savewith(5, 0, 0, 0, 0));
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    timers.advance(1100);
    game.session().settle();
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 5);
}
#endif

TEST_F(Economy, AClickEarnsOneMoreThanTheClicksPerClickLevel) {
    start(savewith(5, 2, 0, 0, 0));
    game.clickgain();
    EXPECT_EQ(game.clickerinos(), 8);
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 8);
    game.clickgain();
    EXPECT_EQ(game.clickerinos(), 11);
    EXPECT_EQ(game.cpcs(), 2);
}

// Every rule that changes the game tells of it once, with the working values
// already read back from the document; a refused purchase tells nothing.
TEST_F(Economy, EveryChangeIsToldOnceWithTheValuesReadBack) {
    start(savewith(250, 0, 1, 0, clock.t));  // 251 after the start-up's income
    std::vector<std::int64_t> told;          // the count as each tell found it
    game.changed = [&] {
        EXPECT_EQ(game.clickerinos(), game.data()["playerdata"]["clicks"]);
        EXPECT_EQ(game.cpcs(), game.data()["playerdata"]["cpc"]);
        told.push_back(game.clickerinos());
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::int64_t> told;
    } cases[] = {
        {"a click", [&] { game.clickgain(); }, {252}},
        {"a purchase", [&] { game.buy(0); }, {52}},
        {"a refused purchase", [&] { game.buy(2); }, {}},
        {"the guide's progress", [&] { game.setprogress("tutorial", 1); }, {52}},
        {"the income and the stamp", [&] { timers.advance(1100); }, {53, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        c.change();
        EXPECT_EQ(told, c.told);
    }
    EXPECT_EQ(game.progress("tutorial"), 1);
    EXPECT_EQ(ondisk()["vuruze"]["tutorial"], 1);
    EXPECT_EQ(ondisk()["playerdata"]["cpc"], 1);
    EXPECT_EQ(game.progress("nosuchflag"), std::nullopt);
}

// In play a click's state goes to the disk once the loop's pass is over,
// though nothing waits for it.
TEST_F(Economy, AClicksSaveIsWrittenOnceTheLoopsPassIsOver) {
    start(savewith(5, 0, 0, 0, 0));
    game.clickgain();
    game.clickgain();
    timers.advance(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto clicks = [this] {
        try {
            return readjson(slurp(path))["playerdata"]["clicks"].get<std::int64_t>();
        } catch (const std::exception&) {
            return std::int64_t{-1};
        }
    };
    // Looked at now and then: on Windows a file held open by a reader cannot
    // be replaced, and a reader at it all the time would fail the save.
    while (clicks() != 7 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(clicks(), 7);
}

TEST_F(Economy, PurchasesAtTheirPricesAndRefusals) {
    start(savewith(200, 0, 0, 0, 0));
    EXPECT_EQ(game.price(0), 200);
    EXPECT_EQ(game.price(1), 1000);
    EXPECT_EQ(game.price(2), 10000);

    // Exactly the price is enough, and leaves nothing.
    EXPECT_EQ(game.buy(0).bought, true);
    EXPECT_EQ(game.clickerinos(), 0);
    EXPECT_EQ(game.cpcs(), 1);
    EXPECT_EQ(game.price(0), 400);
    EXPECT_EQ(ondisk()["playerdata"]["cpc"], 1);

    // One click short: refused, and the file is not touched.
    write(savewith(399, 1, 0, 0, 0));
    game.loaddata();
    const std::string before = ondisktext();
    const Purchase refused = game.buy(0);
    EXPECT_FALSE(refused.bought);
    EXPECT_EQ(refused.price, 400);
    EXPECT_EQ(ondisktext(), before);
    EXPECT_EQ(game.clickerinos(), 399);

    // Each purchase adds the base once more, for every offer.
    write(savewith(1'000'000, 0, 0, 0, 0));
    game.loaddata();
    const std::int64_t expected[3][3] = {
        {400, 600, 800}, {2000, 3000, 4000}, {20000, 30000, 40000}};
    std::int64_t clicks = 1'000'000;
    for (std::size_t offer = 0; offer < 3; ++offer) {
        for (int n = 0; n < 3; ++n) {
            const std::int64_t price = game.price(offer);
            const Purchase p = game.buy(offer);
            clicks -= price;
            EXPECT_TRUE(p.bought);
            EXPECT_EQ(p.price, expected[offer][n]);
            EXPECT_EQ(game.level(offer), n + 1);
        }
    }
    EXPECT_EQ(game.clickerinos(), clicks);
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], clicks);
    EXPECT_EQ(ondisk()["playerdata"]["idlec"], 3);
}

TEST_F(Economy, MissingSaveStartsANewGame) {
    std::filesystem::create_directories(path.parent_path());
    game.loaddata();
    game.clickerspersec();
    // Start-up writes once, as play begins.
    EXPECT_FALSE(std::filesystem::exists(path));
    game.session().play();
    const std::string expected =
        "{\n \"playerdata\": {\n  \"clicks\": 0,\n  \"cpc\": 0,\n  \"cps\": 0,\n"
        "  \"idlec\": 0,\n  \"time\": 0\n },\n \"vuruze\": {\n  \"tutorial\": 0,\n"
        "  \"tutorialparttwo\": 0\n }\n}";
    EXPECT_EQ(ondisktext(), withtexteol(expected));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("starting a new game"), std::string::npos);
}

TEST_F(Economy, SavesThatCannotBePlayedAreRefusedAtLoad) {
    const double huge = 1e300;
    struct Case {
        const char* name;
        json doc;
        const char* says;
    } cases[] = {
        {"not an object", json::array({1}), "not an object"},
        {"no playerdata", json{{"vuruze", 1}}, "\"playerdata\" is missing"},
        {"missing cps",
         json{{"playerdata", {{"clicks", 1}, {"cpc", 0}, {"idlec", 0}, {"time", 0}}}},
         "\"playerdata\"/\"cps\" is missing"},
        {"text count", savewith(0, 0, 0, 0, 0), "\"clicks\" is not a whole number"},
        {"fraction level", savewith(0, 0, 0, 0, 0), "\"cpc\" is not a whole number"},
        {"text time", savewith(0, 0, 0, 0, "noon"), "\"time\" is not a number"},
        {"NaN time", savewith(0, 0, 0, 1, std::nan("")), "\"time\" is not a finite number"},
        {"award too large", savewith(0, 0, 0, 1000, -huge), "whole number of clicks"},
    };
    cases[3].doc["playerdata"]["clicks"] = "lots";
    cases[4].doc["playerdata"]["cpc"] = 1.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.doc);
        const std::string before = ondisktext();
        try {
            game.loaddata();
            ADD_FAILURE() << "loaded";
        } catch (const SaveError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(ondisktext(), before);
    }
}

TEST_F(Economy, ASaveThatFailsAtStartUpIsFatal) {
    write(savewith(0, 0, 0, 0, 0));
    game.loaddata();
    std::filesystem::remove_all(path.parent_path());
    game.clickerspersec();
    game.idleclickgive();
    game.session().play();
    game.session().settle();
    ASSERT_TRUE(game.session().startfailure());
    EXPECT_NE(game.session().startfailure()->find(path.parent_path().filename().string()),
              std::string::npos)
        << *game.session().startfailure();
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST_F(Economy, FailedSavesDuringPlayAreToldOnceAndNothingIsLost) {
    start(savewith(0, 1, 2, 0, 0));
    std::filesystem::remove_all(path.parent_path());
    game.clickgain();
    timers.advance(1100 * 3);
    game.clickgain();
    game.session().settle();
    EXPECT_EQ(game.clickerinos(), 2 + 2 + 3 * 2 + 2);
    EXPECT_EQ(game.data()["playerdata"]["clicks"], game.clickerinos());
    EXPECT_EQ(timers.pending(), 2u);  // both chains go on
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot be written"), std::string::npos);

    // Once the folder is back, the next save holds everything.
    std::filesystem::create_directories(path.parent_path());
    timers.advance(1100);
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 14);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find("saving works again"), std::string::npos);
}

TEST_F(Economy, ReadBackTakesTheFileAndIgnoresNothingElse) {
    start(savewith(0, 0, 0, 0, 0));
    game.clickgain();
    EXPECT_EQ(game.clickerinos(), game.data()["playerdata"]["clicks"]);
    // A change made to the file by another program is overwritten by the next save.
    write(savewith(999, 7, 0, 0, 0));
    game.clickgain();
    EXPECT_EQ(game.clickerinos(), 2);
    EXPECT_EQ(game.cpcs(), 0);
    // The file deleted during play comes back with the next save.
    std::filesystem::remove(path);
    game.clickgain();
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], 3);
}

TEST_F(Economy, TheCountSaturatesInsteadOfWrapping) {
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    const std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    start(savewith(top - 1, 5, 0, 0, 0));
    game.clickgain();
    EXPECT_EQ(game.clickerinos(), top);
    EXPECT_EQ(ondisk()["playerdata"]["clicks"], top);

    // The idle award too, past the top and (the clock set back) the bottom:
    // a save at the top, as the game itself leaves it, starts again.
    struct Case {
        std::int64_t clicks, cps, idlec;
        double away;
        std::int64_t after;
    } cases[] = {
        {top, 0, 1, 20, top},
        {top - 1000, 990, 1, 20, top},
        {top - 25, 0, 2, 10.25, top - 5},
        {bottom + 5, 0, 3, -10, bottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, " << c.away << " s away");
        start(savewith(c.clicks, 0, c.cps, c.idlec, clock.t - c.away));
        EXPECT_EQ(game.clickerinos(), c.after);
        EXPECT_EQ(ondisk()["playerdata"]["clicks"], c.after);
        EXPECT_EQ(ondisk()["playerdata"]["time"], clock.t);
    }
}

TEST(RoundHalfEven, RefusesWhatIsNoWholeNumber) {
    EXPECT_EQ(roundhalfeven(-2.5), -2);
    EXPECT_EQ(roundhalfeven(9.2e18), 9200000000000000000);
    EXPECT_FALSE(roundhalfeven(9.3e18));
    EXPECT_FALSE(roundhalfeven(std::nan("")));
    EXPECT_FALSE(roundhalfeven(-INFINITY));
}

}  // namespace

// A file that a program other than the game wrote compactly can fit the limit
// while the game's own form of it would not: refused before the game writes a
// file that it could then never read back.
TEST_F(Economy, ASaveWhoseWrittenFormWouldExceedTheLimitIsRefusedAtLoad) {
    std::filesystem::create_directories(path.parent_path());
    std::string zeros = "0";
    for (std::uintmax_t i = 1; i < savelimit / 4; ++i) zeros += ",0";
    spit(path, "{\"playerdata\":{\"clicks\":0,\"cpc\":0,\"cps\":0,\"idlec\":0,\"time\":0},\"x\":[" +
                   zeros + "]}");
    ASSERT_LT(std::filesystem::file_size(path), savelimit);
    const std::string before = ondisktext();
    try {
        game.loaddata();
        FAIL() << "loaded";
    } catch (const SaveError& e) {
        EXPECT_NE(std::string(e.what()).find(" bytes once written back; a save may hold "),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ondisktext(), before);
}
