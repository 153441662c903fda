// kill -9 at random moments while clicks and ticks arrive: every save on disk
// is whole, and no round takes the click count back.
#include "harness/gamerun.h"
#include "harness/killtable.h"
#include "harness/savecheck.h"
#include "harness/xsession.h"

#include <memory>

namespace {

TEST(Kill, AtAnyMomentTheSaveIsWholeAndTheCountNeverGoesBack) {
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 3));
    XSession x(800, 600);
    killrounds(
        x, folder, [&] { return std::make_unique<GameRun>(x, folder); }, 400, 300);
}

}  // namespace
