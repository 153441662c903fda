// The cases that apply to both desktops, run on this machine's X server.
#include "harness/desktop.h"
#include "harness/gamerun.h"
#include "harness/xsession.h"

#include <fstream>

namespace {

// The autostart entry's folder for a game played in folder: its own, so that
// no test touches the player's.
std::filesystem::path confighome(const GameFolder& folder) { return folder.dir / "config"; }

}  // namespace

const Desktop& desktop() {
    static const Desktop x11{
        "X11",
        "\n",
        std::chrono::seconds(30),
        false,
        [](const XSession& x, const GameFolder& folder) -> std::unique_ptr<RunningGame> {
            return std::make_unique<GameRun>(
                x, folder, std::function<void()>{}, std::vector<std::string>{},
                std::vector<std::string>{"XDG_CONFIG_HOME=" + confighome(folder).string()});
        },
        [](const XSession& x, int dpi) -> std::shared_ptr<void> {
            // Xft.dpi in the X resources, which programs read as they start.
            x.run("sh -c 'echo Xft.dpi: " + std::to_string(dpi) + " | xrdb -merge'");
            return nullptr;
        },
        {96, 120, 144, 168, 192},
        false,
        false,
        false,
        [](const GameFolder& folder) -> std::optional<LoginStart> {
            // Exec's one argument, quoted, and Path, as written for a plain path.
            std::ifstream entry(confighome(folder) / "autostart" / "clickerinos.desktop");
            if (!entry) return std::nullopt;
            LoginStart start;
            for (std::string line; std::getline(entry, line);) {
                if (line.starts_with("Exec=\"") && line.ends_with("\""))
                    start.program = line.substr(6, line.size() - 7);
                if (line.starts_with("Path=")) start.folder = line.substr(5);
            }
            return start;
        },
        [](const GameFolder& folder) {
            return LoginStart{CLICKERINOS_BINARY, folder.dir.path().string()};
        }};
    return x11;
}
