// Power cuts, from the record of what the game asked of the file system while
// it played (strace): every state of the save and its two flushed copies that
// a power cut could leave after each call is built, and a start of the game
// (claimsave) is run on each. The model of the disk: only flushed data and
// flushed folders (the names in them) are sure to survive; any other write or
// change of a name may be lost, kept, or reach the disk without the others,
// and a file's unflushed data may be lost, kept or torn (half written). Each
// start must find a whole state the game wrote, never older than the newest
// one that was sure on the disk when the power went; and one state in four,
// at least, is flushed.
#include "harness/gamerun.h"
#include "harness/savecheck.h"
#include "harness/strace.h"
#include "harness/waiting.h"
#include "harness/xsession.h"

#include <signal.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const std::string savename = "internalorgans.json";

// One file's contents as the disk may hold them: what was last flushed (if
// anything) and what the program wrote since.
struct Inode {
    std::optional<std::string> flushed;
    std::string now;
    // What a power cut may leave of it.
    std::vector<std::string> survivors() const {
        std::vector<std::string> left;
        if (flushed) left.push_back(*flushed);
        if (!flushed || *flushed != now) {
            left.push_back(now);
            const std::string old = flushed.value_or("");
            std::string torn = now.substr(0, now.size() / 2);
            if (old.size() > torn.size()) torn += old.substr(torn.size());
            left.push_back(torn);
            if (!flushed) left.push_back("");
        }
        return left;
    }
};

// The folder as the record makes it, call by call.
struct Folder {
    std::vector<Inode> inodes;
    std::map<std::string, int> names;                // name: inode, now
    std::map<std::string, std::optional<int>> sure;  // as of the folder's last flush
    std::map<std::string, std::set<int>> since;      // what each name held since (-1: none)
    std::map<int, std::pair<int, std::size_t>> fds;  // fd: inode and offset

    void name(const std::string& n, std::optional<int> inode) {
        if (!sure.count(n)) sure[n] = names.count(n) ? std::optional<int>(names[n]) : std::nullopt;
        if (inode)
            names[n] = *inode;
        else
            names.erase(n);
        since[n].insert(inode.value_or(-1));
    }
    void flushnames() {
        sure.clear();
        since.clear();
    }
    // What name may hold after a power cut: its contents, or nothing.
    std::vector<std::optional<std::string>> after(const std::string& n) const {
        std::set<int> held;
        if (auto s = sure.find(n); s != sure.end())
            held.insert(s->second.value_or(-1));
        else
            held.insert(names.count(n) ? names.at(n) : -1);
        if (auto s = since.find(n); s != since.end())
            held.insert(s->second.begin(), s->second.end());
        std::vector<std::optional<std::string>> left;
        for (int inode : held) {
            if (inode < 0) {
                left.push_back(std::nullopt);
                continue;
            }
            for (std::string& text : inodes[std::size_t(inode)].survivors()) left.push_back(text);
        }
        return left;
    }
};

std::string unhex(const std::string& escaped) {
    std::string bytes;
    for (std::size_t i = 0; i + 3 < escaped.size() + 1; i += 4)
        bytes += char(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
    return bytes;
}

// The save's text that a file's bytes hold: a save's own, or a flushed copy's
// (its header's length of it); empty for anything else.
std::string textof(const std::string& bytes) {
    if (!bytes.empty() && bytes.front() == '{') return bytes;
    const auto eol = bytes.find('\n');
    if (bytes.rfind("clickerinos flushed ", 0) != 0 || eol == std::string::npos) return "";
    std::istringstream header(bytes.substr(0, eol));
    std::string game, kind, boot;
    std::uint64_t serial = 0;
    std::size_t length = 0;
    if (!(header >> game >> kind >> serial >> boot >> length) || bytes.size() < eol + 1 + length)
        return "";
    return bytes.substr(eol + 1, length);
}

// A flushed copy as the folder after a power cut holds it: written in a boot
// that is over.
std::string afterboot(const std::string& page) {
    const auto eol = page.find('\n');
    if (eol == std::string::npos) return page;
    std::istringstream header(page.substr(0, eol));
    std::string game, kind, boot, hash;
    std::uint64_t serial = 0;
    std::size_t length = 0;
    if (!(header >> game >> kind >> serial >> boot >> length >> hash) ||
        page.size() < eol + 1 + length)
        return page;
    const std::string text = page.substr(eol + 1, length);
    const std::string fresh = flushedheader(serial, "a-boot-before", text) + text;
    return flushedheader(serial, boot, text) + text == page.substr(0, eol + 1 + length)
               ? fresh + page.substr(std::min(page.size(), fresh.size()))
               : page;
}

TEST(PowerCut, EveryStateTheRecordAllowsStartsFromAWholeSaveNoOlderThanTheLastFlush) {
    if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
    GameFolder folder;
    const std::string first = savewithincome(0, 1);  // every tick saves
    spit(folder.save(), first);
    XSession x(800, 600);
    const auto log = folder.dir / "strace.log";
    GameRun game(x, folder, {},
                 straced({"-e",
                          "trace=openat,write,pwrite64,ftruncate,fsync,fdatasync,close,rename,"
                          "renameat,renameat2,unlink",
                          "-e", "signal=none", "-y", "-xx", "-s", "1000000", "-o", log.string()}));
    ASSERT_TRUE(x.findwindow("button", 30s)) << game.err();
    // Ticks enough for both flushed copies and a run of unflushed ones
    // between, then presses, each flushed, over the older copy in place.
    ASSERT_TRUE(eventually([&] { return wholesave(folder.save()) >= 6; }, 60s)) << game.err();
    x.run("xdotool mousemove 400 300 click --repeat 3 --delay 300 1");
    ASSERT_TRUE(eventually([&] { return wholesave(folder.save()) >= 9; }, 30s)) << game.err();
    const auto pid = childof(game.process().pid());
    ASSERT_TRUE(pid);
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    ASSERT_TRUE(game.process().wait(30s));

    const std::string internal = (folder.dir.path() / "_internal").string();
    const std::regex call(R"(^\d+\s+(\w+)\((.*)\)\s+= (-?\d+)(<([^>]*)>)?)");
    const std::regex fdarg(R"(^(\d+)<([^>]*)>)");
    const std::regex hexstring(R"re("((\\x[0-9a-f]{2})*)")re");
    // strace gives every string, paths too, as hexadecimal escapes.
    const auto paths = [&](const std::string& args) {
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(args.begin(), args.end(), hexstring);
             it != std::sregex_iterator(); ++it)
            if (const std::string p = unhex((*it)[1]); p.rfind("_internal/", 0) == 0)
                found.push_back(p.substr(10));
        return found;
    };
    Folder f;
    f.inodes.push_back({first, first});
    f.names[savename] = 0;
    std::map<std::string, std::size_t> order;  // a save's text: its place among those written
    order[first] = 0;
    std::size_t newestflushed = 0, surenext = 0, states = 0, sinceflush = 0, mostsinceflush = 0;
    int cuts = 0;
    const TempDir scratch;
    // Every text a file may hold, by number (-1: no file), and what a start
    // made of each state of the three files it looks at.
    std::map<std::string, int> ids;
    std::vector<std::string> texts;
    const auto intern = [&](const std::optional<std::string>& text) {
        if (!text) return -1;
        const auto [at, fresh] = ids.emplace(*text, int(texts.size()));
        if (fresh) texts.push_back(*text);
        return at->second;
    };
    std::map<std::vector<int>, std::size_t> started;
    const std::vector<std::string> files{savename, savename + ".flushed-a",
                                         savename + ".flushed-b"};
    std::istringstream lines(slurp(log));
    // A call that another thread's call interrupts comes in two lines: it is
    // taken as a whole where it returned.
    std::map<std::string, std::string> unfinished;
    const std::regex cut(R"(^(\d+)\s+(.*) <unfinished \.\.\.>$)");
    const std::regex resumed(R"(^(\d+)\s+<\.\.\. \w+ resumed>(.*)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, cut)) {
            unfinished[m[1]] = m[2];
            continue;
        }
        if (std::regex_match(line, m, resumed)) {
            line = m[1].str() + " " + unfinished[m[1]] + m[2].str();
            unfinished.erase(m[1]);
        }
        if (!std::regex_search(line, m, call) || std::stol(m[3]) < 0) continue;
        const std::string fn = m[1], args = m[2];
        std::smatch a;
        const bool onfd = std::regex_search(args, a, fdarg);
        const int fd = onfd ? std::stoi(a[1]) : -1;
        const bool ours = onfd && f.fds.count(fd);
        const std::string opened = m[5].matched ? unhex(m[5]) : "";
        if (fn == "openat" && opened.rfind(internal + "/", 0) == 0) {
            const std::string n = opened.substr(internal.size() + 1);
            if (!f.names.count(n) || args.find("O_TRUNC") != std::string::npos) {
                f.inodes.push_back({});
                f.name(n, int(f.inodes.size() - 1));
            }
            f.fds[std::stoi(m[3])] = {f.names[n], 0};
        } else if ((fn == "write" || fn == "pwrite64") && ours) {
            std::smatch h;
            ASSERT_TRUE(std::regex_search(args, h, hexstring)) << line;
            const std::string bytes = unhex(h[1]);
            auto& [inode, offset] = f.fds[fd];
            std::size_t at = offset;
            if (fn == "pwrite64") at = std::stoul(args.substr(args.rfind(',') + 1));
            std::string& now = f.inodes[std::size_t(inode)].now;
            if (now.size() < at + bytes.size()) now.resize(at + bytes.size());
            now.replace(at, bytes.size(), bytes);
            if (fn == "write") offset += bytes.size();
            // A save's text (a temporary file's whole content, or a flushed
            // copy's): the next state.
            if (const std::string text = textof(bytes); !text.empty() && !order.count(text)) {
                order[text] = ++states;
                mostsinceflush = std::max(mostsinceflush, ++sinceflush);
            }
        } else if (fn == "ftruncate" && ours) {
            f.inodes[std::size_t(f.fds[fd].first)].now.resize(
                std::stoul(args.substr(args.rfind(',') + 1)));
        } else if ((fn == "fsync" || fn == "fdatasync") && onfd && unhex(a[2]) == internal) {
            f.flushnames();
            newestflushed = std::max(newestflushed, surenext);
        } else if ((fn == "fsync" || fn == "fdatasync") && ours) {
            Inode& inode = f.inodes[std::size_t(f.fds[fd].first)];
            inode.flushed = inode.now;
            const std::string text = textof(inode.now);
            // Sure once its name is too: at once for a name the folder's
            // flush holds already, else at the folder's next flush.
            bool named = false;
            for (const auto& [n, at] : f.names)
                named = named || (at == f.fds[fd].first && !f.since.count(n));
            if (order.count(text))
                (named ? newestflushed : surenext) =
                    std::max(named ? newestflushed : surenext, order[text]);
            sinceflush = 0;
        } else if (fn == "close" && ours) {
            f.fds.erase(fd);
        } else if (fn == "rename" || fn == "renameat" || fn == "renameat2") {
            const std::vector<std::string> p = paths(args);
            if (p.size() != 2 || !f.names.count(p[0])) continue;
            const int from = f.names[p[0]];
            const std::optional<int> to =
                f.names.count(p[1]) ? std::optional<int>(f.names[p[1]]) : std::nullopt;
            const bool exchange = args.find("RENAME_EXCHANGE") != std::string::npos;
            f.name(p[1], from);
            f.name(p[0], exchange ? to : std::nullopt);
        } else if (fn == "unlink") {
            for (const std::string& p : paths(args)) f.name(p, std::nullopt);
        } else {
            continue;
        }

        // A power cut right after this call: every state of the three files a
        // start looks at.
        std::vector<std::vector<int>> choices;
        for (const std::string& n : files) {
            choices.emplace_back();
            for (const auto& text : f.after(n)) choices.back().push_back(intern(text));
        }
        std::vector<std::size_t> pick(files.size(), 0);
        for (;;) {
            std::vector<int> state;
            for (std::size_t i = 0; i < files.size(); ++i) state.push_back(choices[i][pick[i]]);
            auto found = started.find(state);
            if (found == started.end()) {
                const std::filesystem::path at = scratch.path() / std::to_string(cuts);
                std::filesystem::create_directories(at);
                for (std::size_t i = 0; i < files.size(); ++i)
                    if (state[i] >= 0) {
                        const std::string& text = texts[std::size_t(state[i])];
                        spit(at / files[i], i == 0 ? text : afterboot(text));
                    }
                const auto save = at / savename;
                ASSERT_NO_THROW(claimsave(save)) << line;
                const std::string text = std::filesystem::exists(save) ? slurp(save) : "";
                ASSERT_TRUE(order.count(text))
                    << "after " << line << "\nthe save is no whole state the game wrote:\n"
                    << text;
                found = started.emplace(state, order[text]).first;
                std::filesystem::remove_all(at);
                ++cuts;
            }
            EXPECT_GE(found->second, newestflushed)
                << "after " << fn
                << "\nthe save went back past a flushed state; the save and the two copies held"
                << [&] {
                       std::string d;
                       for (int id : state) {
                           const std::string t = id < 0 ? "" : textof(texts[std::size_t(id)]);
                           d += id < 0           ? " none"
                                : order.count(t) ? " " + std::to_string(order[t])
                                                 : " bad";
                       }
                       return d;
                   }();
            if (found->second < newestflushed) return;
            std::size_t i = 0;
            while (i < pick.size() && ++pick[i] == choices[i].size()) pick[i++] = 0;
            if (i == pick.size()) break;
        }
    }
    std::cout << states << " states written, " << cuts << " power cuts tried, at most "
              << mostsinceflush << " states from one flushed state to the next" << std::endl;
    EXPECT_GE(states, 9u);
    EXPECT_GT(newestflushed, 0u);
    // A tick in four is flushed: the last 4.4 s of income is all a power cut may take.
    EXPECT_LE(mostsinceflush, 4u);
    // The end flushed the last state itself.
    EXPECT_EQ(newestflushed, states);
}

}  // namespace
