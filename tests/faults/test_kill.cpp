// kill -9 at random moments while clicks and ticks arrive: every save on disk
// is whole, and no round takes the click count back.
#include "e2e/xsession.h"
#include "faults/savecheck.h"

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
