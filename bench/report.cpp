/*
 * Turns the readings into a Markdown report on std::cout: how and where they were taken, a table,
 * then paragraphs of detail. Rows are built first, with their figures and either a ready verdict
 * or a goal; the verdict lambda settles the rest as each row is printed. Some goal texts and one
 * figure's wording steer the code as well as being shown, so rewording them can change a verdict
 * or a cell.
 */
#include "report.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// An aggregate: report() fills rows by position (figure, ours, peer, goal, most, decimals), so the
// fields must keep their order. A goal is judged in one of three ways: by verdict if it is set, by
// the goal text for "< 16 ms", "all" and "back", or by ratio <= most if most is not negative.
struct Row {
    std::string figure;
    double ours, peer;
    std::string goal;  // the largest ratio ours / peer that meets it, or text
    double most;       // that ratio; below 0: no goal
    int decimals;
    std::string ourstext = {}, peertext = {};  // shown instead of the numbers
    std::string verdict = {};                  // for a goal that is no ratio
    bool ratio = false;                        // shown even without a goal
};

// A row whose goal is the floor's figure (floor.cpp, in the same run): ours at
// most 1.1 of it. The peer's ratio is shown as ever.
Row againstfloor(std::string figure, double ours, double peer, double floor, int decimals) {
    // most is -1 because the verdict is set here, and the ratio to the peer is not what is judged.
    Row r{std::move(figure), ours, peer, "", -1, decimals};
    r.ratio = true;
    char goal[64];
    std::snprintf(goal, sizeof goal, "<= 1.1 of the floor's %.*f", decimals, floor);
    r.goal = goal;
    // The unrounded ratio is judged: 108 against a floor of 100 gives "met (1.08)", while 110.4
    // prints as 1.10 and is missed. A NaN from missing readings fails the comparison, so it counts
    // as missed too.
    const double ratio = ours / floor;
    char verdict[64];
    std::snprintf(verdict, sizeof verdict, "%s (%.2f)", ratio <= 1.1 ? "met" : "**missed**", ratio);
    r.verdict = verdict;
    return r;
}

// A row for information, with its ratio.
Row information(std::string figure, double ours, double peer, int decimals) {
    Row r{std::move(figure), ours, peer, "-", -1, decimals};
    r.ratio = true;
    return r;
}

// A row whose goal is ours within limit ms, whatever the peer's figure.
Row within(std::string figure, double ours, double peer, double limit) {
    Row r{std::move(figure), ours, peer, "<= " + fixed(limit, 1) + " ms", -1, 2};
    // A NaN, as percentile() gives for no readings, compares false and so is missed.
    r.verdict = ours <= limit ? "met" : "**missed**";
    return r;
}

// Every press on the button in the save that the program left.
Row savedall(std::string figure, const SlowRun& ours, const SlowRun& peer) {
    Row r{std::move(figure),
          static_cast<double>(ours.saved),
          static_cast<double>(peer.saved),
          "all",
          -1,
          0};
    r.ourstext = ours.savedtext();
    r.peertext = peer.savedtext();
    // Compared with the slow run's own presses, and set here because the lambda in report()
    // measures "all" against the other burst.
    r.verdict = ours.saved == ours.pressed() ? "met" : "**missed**";
    return r;
}

// The processor's name is taken from the first "model name" line, and stays "?" where
// /proc/cpuinfo has none.
std::string machine() {
    utsname u{};
    uname(&u);
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "?";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::ostringstream m;
    m << model << ", " << std::thread::hardware_concurrency() << " cores, " << u.sysname << " "
      << u.release << ", saves under " << std::filesystem::temp_directory_path().string();
    return m.str();
}

}  // namespace

// The readings must come from at least one round: worst() cannot take an empty vector, though
// median() and percentile() can.
void report(const Measured& m) {
    const int rounds = m.rounds;
    const Subject &ours = m.ours, &peer = m.peer, &floor = m.floor, &floorpress = m.floorpress;
    const PressRun &pours = m.pours, &ppeer = m.ppeer, &pfloor = m.pfloor;
    const SlowRun &sours_run = m.sours, &speer_run = m.speer;
    const SlowDisk& slow = m.slow;
    // A copy, since operator[] is not const. Its keys are addresses, so the Subjects reached
    // through m must be the very objects that firstpresses() was given, not copies, or a lookup
    // would make an empty entry.
    auto first = m.first;
    auto cost = m.cost;
    const std::vector<double>&winems = m.wine.winems, &besidems = m.wine.besidems;
    const FirstPresses& winefirst = m.wine.first;
    const Presses &os = pours.spaced, &ps = ppeer.spaced, &ob = pours.burst, &pb = ppeer.burst;
    const Presses &sos = sours_run.spaced, &sps = speer_run.spaced, &sob = sours_run.burst,
                  &spb = speer_run.burst;
    // The table keeps this order. rssready, rssbefore, rssafter and burstsaved are single
    // readings, so the "text ready" row sets one reading each of ours and the floor beside the
    // peer's median over the rounds. A limit in most is held against the ratio to the peer: 2.0 ms
    // against 5.0 ms is 0.40, which meets 0.5.
    const std::vector<Row> rows{
        againstfloor("start-up: exec to button painted (ms)", median(ours.startms),
                     median(peer.startms), median(floor.startms), 1),
        againstfloor("press to its number mapped, median (ms)", median(os.latency),
                     median(ps.latency), median(pfloor.spaced.latency), 2),
        {"press to its number mapped, 90th percentile (ms)", percentile(os.latency, 90),
         percentile(ps.latency, 90), "<= 0.5", 0.5, 2},
        againstfloor("first press of a session to its number, guide quiet, median (ms)",
                     median(first[&ours].quiet), median(first[&peer].quiet),
                     median(first[&floorpress].quiet), 2),
        within("first press, guide quiet, the slowest (ms)", worst(first[&ours].quiet),
               worst(first[&peer].quiet), 16.7),
        {"first press, the guide's first talk starting, median (ms)", median(first[&ours].talking),
         median(first[&peer].talking), "<= 0.5", 0.5, 2},
        within("first press, the guide's first talk starting, the slowest (ms)",
               worst(first[&ours].talking), worst(first[&peer].talking), 16.7),
        {"idle CPU, all threads (ms per 10 s)", median(ours.cpu), median(peer.cpu), "<= 0.5", 0.5,
         2},
        {"saves written while idle (per 10 s)", median(ours.writes), median(peer.writes), "-", -1,
         1},
        againstfloor("VmRSS 3 s after start, text ready (MiB)", pours.rssready, median(peer.rss),
                     pfloor.rssready, 1),
        information("VmRSS 3 s after start (MiB)", median(ours.rss), median(peer.rss), 1),
        information("VmHWM 3 s after start (MiB)", median(ours.hwm), median(peer.hwm), 1),
        information("USS 3 s after start: Private_Clean + Private_Dirty (MiB)", median(ours.uss),
                    median(peer.uss), 1),
        {"burst, 50 presses/s for 10 s: press to number, median (ms)", median(ob.latency),
         median(pb.latency), "-", -1, 2},
        {"burst: press to number, 99th percentile (ms)", percentile(ob.latency, 99),
         percentile(pb.latency, 99), "< 16 ms", -1, 2},
        {"burst: presses on the button / on a number", static_cast<double>(ob.reached),
         static_cast<double>(pb.reached), "-", -1, 0},
        {"burst: of those on the button, counted in the save",
         static_cast<double>(pours.burstsaved), static_cast<double>(ppeer.burstsaved), "all", -1,
         0},
        {"burst: VmRSS before (MiB)", pours.rssbefore, ppeer.rssbefore, "-", -1, 1},
        {"burst: VmRSS 3 s after its numbers are gone (MiB)", pours.rssafter, ppeer.rssafter,
         "back", -1, 1},
        {"slow disk: press to its number mapped, median (ms)", median(sos.latency),
         median(sps.latency), "<= 1.0", 1.0, 2},
        within("slow disk: press to its number mapped, 90th percentile (ms)",
               percentile(sos.latency, 90), percentile(sps.latency, 90), 16.7),
        within("slow disk, burst of 20 presses/s for 2 s: press to number, 90th percentile (ms)",
               percentile(sob.latency, 90), percentile(spb.latency, 90), 16.7),
        savedall("slow disk: presses saved, read after the program's ordered end", sours_run,
                 speer_run),
    };

    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    std::cout << "Measured " << date << " on " << machine() << "; start-up, memory and idle: "
              << "medians of " << rounds << " rounds; first presses: " << rounds
              << " fresh starts of each program for each row; presses: " << os.latency.size()
              << " ours, " << ps.latency.size()
              << " the peer's, one every 200 ms; on the slow disk the same, " << sos.latency.size()
              << " ours and " << sps.latency.size()
              << " the peer's, then a burst of 40 presses on each, one every 50 ms.\n\n";
    std::cout << "| figure | ours | peer | ratio | goal | |\n";
    std::cout << "|---|---:|---:|---:|---|---|\n";
    // The order of the tests matters. A row's own verdict goes first, then the goals known by
    // their text, whose rows carry most = -1 and would come out empty if that test stood before
    // them. A NaN ratio is not <= most, so a row with a limit but no usable peer figure is missed.
    auto verdict = [&](const Row& r, double ratio) -> std::string {
        if (!r.verdict.empty()) return r.verdict;
        if (r.goal == "< 16 ms") return r.ours < 16 ? "met" : "**missed**";
        // Only the ordinary burst gets here: the slow disk's row has "all" too, but brings its own
        // verdict.
        if (r.goal == "all") return r.ours == ob.reached ? "met" : "**missed**";
        // Half a MiB of slack: from 60.0 before, 60.4 after is met and 60.6 is missed.
        if (r.goal == "back") return r.ours <= pours.rssbefore + 0.5 ? "met" : "**missed**";
        if (r.most < 0) return "";
        return ratio <= r.most ? "met" : "**missed**";
    };
    for (const Row& r : rows) {
        // A peer figure of 0, as when it wrote no save while idle, gives no ratio; the NaN is
        // printed as "-".
        const double ratio = r.peer > 0 ? r.ours / r.peer : NAN;
        std::string ours = r.ourstext.empty() ? fixed(r.ours, r.decimals) : r.ourstext;
        std::string peer = r.peertext.empty() ? fixed(r.peer, r.decimals) : r.peertext;
        // The row is found by its wording, which no other row shares; 480 on the button and 20 on
        // a number print as "480 / 20".
        if (r.figure.find("on a number") != std::string::npos) {
            ours += " / " + std::to_string(ob.onnumber);
            peer += " / " + std::to_string(pb.onnumber);
        }
        // The ratio cell is blank where the row has neither a limit nor ratio set, and "-" where a
        // ratio is due but could not be formed.
        std::cout << "| " << r.figure << " | " << ours << " | " << peer << " | "
                  << (r.most < 0 && !r.ratio ? "" : fixed(ratio, 2)) << " | " << r.goal << " | "
                  << verdict(r, ratio) << " |\n";
    }
    std::cout << "\nPresses left without a window: ours " << os.unanswered + ob.unanswered
              << ", the peer's " << ps.unanswered + pb.unanswered << ".\n";
    // slow.slow was measured under strace and slow.plain without it: the two sets of flush times
    // show whether the delay took hold, and the time of any other call shows what strace itself
    // adds.
    std::cout << "\nThe slow disk: strace " << (slow.seccomp ? "with" : "without")
              << " a seccomp filter" << (slow.seccomp ? "" : " (every system call stops in strace)")
              << " held every fsync and fdatasync " << flushdelayms
              << " ms on its way out; in the saves' folder a flush took "
              << fixed(slow.slow.fsyncms, 1) << " ms (fdatasync " << fixed(slow.slow.fdatasyncms, 1)
              << " ms) under it and " << fixed(slow.plain.fsyncms, 1) << " ms ("
              << fixed(slow.plain.fdatasyncms, 1) << " ms) without, any other system call "
              << fixed(slow.slow.callus, 2) << " us under it and " << fixed(slow.plain.callus, 2)
              << " us without. The ends: ours " << sours_run.end() << "; the peer "
              << speer_run.end() << ". Presses left without a window: ours "
              << sos.unanswered + sob.unanswered << ", the peer's "
              << sps.unanswered + spb.unanswered << "; burst presses on a number: ours "
              << sob.onnumber << ", the peer's " << spb.onnumber << ".\n";
    std::cout << "\nThe floor (floor.cpp): start-up " << fixed(median(floor.startms), 1)
              << " ms, VmRSS " << fixed(median(floor.rss), 1) << " MiB, VmHWM "
              << fixed(median(floor.hwm), 1) << " MiB, USS " << fixed(median(floor.uss), 1)
              << " MiB, idle CPU " << fixed(median(floor.cpu), 2) << " ms per 10 s.\n";
    // The least a Qt program here can do for a press, and the memory of one
    // whose text is ready: where the press and memory goals meet the toolkit.
    const std::vector<double>& fl = pfloor.spaced.latency;
    // A floor median of 1.2 ms against the peer's 4.0 ms prints as 0.30, to be set beside ours in
    // the table's ratio column.
    std::cout << "The floor pressed (floor.cpp --press: a ready popup shown on each press): "
              << "press to its popup mapped, median " << fixed(median(fl), 2)
              << " ms, 90th percentile " << fixed(percentile(fl, 90), 2) << " ms, "
              << fixed(median(fl) / median(ps.latency), 2) << " of the peer's median (" << fl.size()
              << " presses, in turns with the others); VmRSS 3 s after start, its "
              << "text drawn once, " << fixed(pfloor.rssready, 1) << " MiB ("
              << fixed(pfloor.rssready / median(peer.rss), 2) << " of the peer's), ours "
              << fixed(pours.rssready, 1) << " MiB.\n";
    // An empty winems leaves the paragraph out. If it has readings, winefirst must be filled as
    // well, since worst() needs a value.
    if (!winems.empty())
        std::cout << "Under Wine (the Windows build; for information, Wine is not Windows): "
                  << "start-up " << fixed(median(winems), 1) << " ms, against "
                  << fixed(median(besidems), 1) << " ms for ours in the same rounds; the first "
                  << "press to its number " << fixed(median(winefirst.quiet), 1)
                  << " ms (the slowest " << fixed(worst(winefirst.quiet), 1)
                  << " ms), and with the guide's first talk starting "
                  << fixed(median(winefirst.talking), 1) << " ms (the slowest "
                  << fixed(worst(winefirst.talking), 1) << " ms).\n";
    // The names must match those clickcost prints; operator[] makes an entry for an absent one,
    // which then shows as 0 / 0.
    std::cout << "Inside the game (clickcost.cpp), median / 99th percentile in us: a click "
              << fixed(cost["click"].first, 0) << " / " << fixed(cost["click"].second, 0)
              << "; a save " << fixed(cost["save"].first, 0) << " / "
              << fixed(cost["save"].second, 0) << "; the same bytes written in place and flushed "
              << fixed(cost["bare"].first, 0) << " / " << fixed(cost["bare"].second, 0)
              << "; a bare Qt window shown " << fixed(cost["window"].first, 0) << " / "
              << fixed(cost["window"].second, 0) << ".\n";
}
