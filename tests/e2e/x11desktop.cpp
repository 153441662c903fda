// The cases that apply to both desktops, run on this machine's X server.
#include "e2e/xsession.h"

const Desktop& desktop() {
    static const Desktop x11{
        "X11",
        "\n",
        std::chrono::seconds(30),
        false,
        [](const XSession& x, const GameFolder& folder) -> std::unique_ptr<RunningGame> {
            return std::make_unique<GameRun>(x, folder);
        },
        [](const XSession& x, int dpi) -> std::shared_ptr<void> {
            // Xft.dpi in the X resources, which programs read as they start.
            x.run("sh -c 'echo Xft.dpi: " + std::to_string(dpi) + " | xrdb -merge'");
            return nullptr;
        },
        {96, 120, 144, 168, 192},
        false,
        false,
        false};
    return x11;
}
