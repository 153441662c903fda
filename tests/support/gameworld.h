#pragma once

// A whole game for widget tests: a save in a temporary folder, virtual timers,
// a settable clock, the main window at the anchors of an 800 x 600 screen with
// a 101 x 51 image, and a started game.
#include "state/game.h"
#include "state/jsonform.h"
#include "support/tempdir.h"
#include "support/testsave.h"
#include "support/virtualtime.h"
#include "ui/anchors.h"
#include "ui/buttonwindow.h"
#include "ui/world.h"

#include <QPixmap>

#include <memory>
#include <string>
#include <vector>

struct GameWorld {
    explicit GameWorld(const nlohmann::ordered_json& save = testsave()) {
        std::filesystem::create_directories(dir / "_internal");
        spit(savefile(), writejson(save, "\n"));
        game.report = [this](const std::string& line) { reports.push_back(line); };
        game.loaddata();
        game.clickerspersec();
        game.idleclickgive();
        game.session().play();
        game.session().settle();  // the start-up's save down
        QPixmap image(101, 51);
        image.fill(Qt::red);
        button->showimage(image);
        button->move(world.anchors.xpos, world.anchors.ypos);
    }

    std::filesystem::path savefile() const { return dir / "_internal" / "internalorgans.json"; }
    // What the save holds once the game's writes are done.
    nlohmann::ordered_json ondisk() {
        game.session().settle();
        return readjson(slurp(savefile()));
    }

    TempDir dir;
    VirtualTimers timers;
    FakeClock clock;
    Game game{savefile(), timers, clock};
    std::vector<std::string> reports;
    std::unique_ptr<ButtonWindow> button = std::make_unique<ButtonWindow>();
    World world{game, timers, anchorsfor(800, 600, 101, 51), button.get()};
};
