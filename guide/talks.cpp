/*
 * Holds the guide's scripted talks as constant timetables and hands out the one asked for by
 * number. Each table lists its steps by rising time, with a show or hide step leaving speed and
 * line unused. A line's typing time is its length times its speed, so the "..." at 5000 ms with
 * 700 ms per character takes about 2100 ms and ends before the next step at 8300. Changing a text
 * or speed therefore means checking the gap after it.
 */
#include "guide/talks.h"

#include <array>

namespace {

// The first click: hello, the click, the quit menu. Ends blank and hidden.
constexpr std::array talk1{
    Step{0, Step::show, 0, nullptr},
    Step{0, Step::say, 20, "oh!"},
    Step{2300, Step::say, 70, "hey.."},
    Step{5000, Step::say, 700, "..."},
    Step{8300, Step::say, 25, "sorry I wasn't expecting visitors"},
    Step{11300, Step::say, 10, "oh right uhh"},
    Step{12300, Step::say, 25, "ok so you can click to click"},
    Step{13600, Step::say, 7, "wait you already know that because you clicked to summon me"},
    Step{15000, Step::say, 25, "ok well then uh,"},
    Step{16800, Step::say, 25, "you can press ESC to get the quit menu"},
    Step{19000, Step::say, 525, "..."},
    Step{22000, Step::say, 525, "..yep"},
    Step{24900, Step::say, 525, "..uhh"},
    Step{27300, Step::say, 10, "OK THATS EVERYTHING FOR NOW BYE!"},
    Step{29500, Step::say, 0, " "},
    Step{29600, Step::hide, 0, nullptr},
};

// Exactly 100 clicks: the shop. No goodbye: the last line stays up.
constexpr std::array talk2{
    Step{0, Step::show, 0, nullptr},
    Step{0, Step::say, 40, "hey, it's me again"},
    Step{1500, Step::say, 25, "I don't believe I introduced myself last time"},
    Step{3500, Step::say, 25, "my name is Vuruze"},
    Step{4800, Step::say, 25, "anyway so"},
    Step{6000, Step::say, 25, "I forgot to mention this earlier"},
    Step{7500, Step::say, 25, "but you can press Q to access the shop"},
    Step{9500, Step::say, 25, "go on, give it a try"},
};

// The shop key after that: upgrades, then the inventory as an afterthought.
// It opens in whatever state talk 2 left the bubble.
constexpr std::array talk3{
    Step{0, Step::say, 40, "nice"},
    Step{750, Step::say, 40, "now I'm sure you can figure out how a shop works"},
    Step{3500, Step::say, 40, "you just buy upgrades and stuff"},
    Step{5500, Step::say, 40, "get stronger and stronger"},
    Step{7500, Step::say, 40, "...yeah you get it"},
    Step{9500, Step::say, 40, "cya"},
    Step{11900, Step::say, 0, " "},
    Step{12000, Step::hide, 0, nullptr},
    Step{14000, Step::show, 0, nullptr},
    Step{14100, Step::say, 10, "actually wait one more thing i just remembered"},
    Step{16000, Step::say, 25, "you can press TAB to see your inventory"},
    Step{18000, Step::say, 30, "ok NOW thats everything, cya"},
    Step{21000, Step::say, 0, " "},
    Step{21100, Step::hide, 0, nullptr},
};

}  // namespace

// The span only points into the tables above, which are constants with static storage, so it stays
// valid after the return. Its length is part of the value, which lets tables of 16, 8 and 14 steps
// share one return type.
std::span<const Step> talk(int sesh) {
    switch (sesh) {
        case 1:
            return talk1;
        case 2:
            return talk2;
        case 3:
            return talk3;
        default:
            // An empty span has size 0, so a loop over it does nothing, but reading its first
            // element would be undefined.
            return {};
    }
}
