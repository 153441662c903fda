/*
 * Fills a folder with the shipped files, starts the game in it and reads back what the game leaves
 * there. GameRun keeps only the folder's path, so the GameFolder must exist before the run and
 * outlive it.
 */
#include "harness/gamerun.h"

#include "harness/xsession.h"
#include "state/jsonform.h"

GameFolder::GameFolder() {
    std::filesystem::copy(CLICKERINOS_SOURCE_DIR "/_internal", dir / "_internal",
                          std::filesystem::copy_options::recursive);
}

GameRun::GameRun(const XSession& session, const GameFolder& folder,
                 const std::function<void()>& inchild, const std::vector<std::string>& wrapper,
                 const std::vector<std::string>& env)
    : dir_(folder.dir.path()) {
    // The wrapper's words come first; with an empty wrapper the game itself is argv[0].
    std::vector<std::string> argv = wrapper;
    argv.push_back(CLICKERINOS_BINARY);
    std::vector<std::string> vars{"DISPLAY=" + session.display(), "QT_QPA_PLATFORM=xcb"};
    vars.insert(vars.end(), env.begin(), env.end());
    // The stem "game" names the output files, which out() and err() read back as game.out and
    // game.err.
    process_ =
        std::make_unique<Process>(argv, vars, dir_.string(), (dir_ / "game").string(), inchild);
}

std::int64_t GameFolder::clicks() const {
    // A save that cannot be read (one a test spoilt, or none yet): no count.
    try {
        return readjson(slurp(save()))["playerdata"]["clicks"].get<std::int64_t>();
    } catch (const std::exception&) {
        return -1;
    }
}

std::string GameRun::out() const { return slurp(dir_ / "game.out"); }
std::string GameRun::err() const { return slurp(dir_ / "game.err"); }
