#include "guide/guide.h"

#include "guide/talks.h"
#include "state/console.h"

namespace {

void runstep(Bubble& bubble, const Step& step) {
    switch (step.kind) {
        case Step::show:
            bubble.show();
            break;
        case Step::hide:
            bubble.hide();
            break;
        case Step::say:
            bubble.tiptalko(step.speed, QString::fromUtf8(step.line));
            break;
    }
}

}  // namespace

Guide::Guide(World& world)
    : bubble(world.button, world.timers, world.anchors),
      console([](const std::string& line) { writeline(stdout, line); }),
      world_(world) {
    // Once the loop runs, with the button on the screen.
    world.timers.after(0, [this] { bubble.prepare(); });
}

void Guide::tipyap(int sesh) {
    // Every time is from the talk's start, so all of it is armed now.
    for (const Step& step : talk(sesh)) {
        if (step.at == 0)
            runstep(bubble, step);
        else
            world_.timers.after(step.at, [this, &step] { runstep(bubble, step); });
    }
}

void Guide::clickcheck() {
    const Game& game = world_.game;
    const auto tutorial = vuruze("tutorial");
    if (!tutorial) return;
    if (*tutorial == 0) {
        tipyap(1);
        setvuruze("tutorial", 1);
    }
    if (game.clickerinos() == 100) {
        const auto parttwo = vuruze("tutorialparttwo");
        if (!parttwo) return;
        if (*parttwo == 0) {
            tipyap(2);
            setvuruze("tutorialparttwo", 1);
        }
    }
    if (game.clickerinos() == 10000) console("you're bored, here have a massive difficulty spike");
}

void Guide::shopcheck() {
    // Without the flag the guide stays quiet, and the shop still opens.
    const auto parttwo = vuruze("tutorialparttwo");
    if (parttwo && *parttwo == 1) {
        tipyap(3);
        setvuruze("tutorialparttwo", 2);
    }
}

std::optional<std::int64_t> Guide::vuruze(const char* flag) {
    if (const auto value = world_.game.progress(flag)) return value;
    // Once, not on every click: the save will not mend itself while we run.
    if (complained_.insert(flag).second)
        world_.game.report(std::string("the save has no whole number at \"vuruze\"/\"") + flag +
                           "\": the guide skips his progress checks");
    return std::nullopt;
}

void Guide::setvuruze(const char* flag, std::int64_t value) {
    world_.game.setprogress(flag, value);
}
