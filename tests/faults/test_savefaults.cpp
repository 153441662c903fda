// The save's disk or file going wrong during play: the game goes on, tells of
// a failure once, and the first save that works again holds everything earned
// meanwhile. The game's _internal/ is a small tmpfs of the test's own, in a
// mount namespace of its own (root only; those cases skip without it). The
// game runs under strace, which tells each try to save (its temporary file's
// open) as it happens, so that a fault lasts for the tries it must.
#include "harness/dialogs.h"
#include "harness/gamerun.h"
#include "harness/savecheck.h"
#include "harness/strace.h"
#include "harness/waiting.h"
#include "harness/xsession.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t cps = 7;
// Ticks that try to save while a fault lasts.
constexpr int faultlasts = 3;
const std::string failed = "cannot be written";
const std::string works = "saving works again";

// Whether this process could take a mount namespace of its own, with mounts
// that stay private to it.
bool ownmounts() {
    static const bool ok =
        unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

// Sets or clears the immutable flag, which stops even root from replacing the
// file; false where the file system has no such flag.
bool immutable(const std::filesystem::path& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

struct Fault {
    const char* name;
    bool needsroot;
    bool savesfail;  // whether saves fail while it lasts
    std::function<void(const std::filesystem::path&internal)> breakit, mendit;
};

// Test names and messages show the fault by its name.
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

void fill(const std::filesystem::path& internal) {
    std::ofstream filler(internal / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
}

void remount(const std::filesystem::path& internal, unsigned long readonly) {
    // Busy while the game holds a temporary file open for writing: try again.
    EXPECT_TRUE(eventually([&] {
        return mount(nullptr, internal.c_str(), nullptr, MS_REMOUNT | readonly, nullptr) == 0;
    })) << std::strerror(errno);
}

const Fault faults[] = {
    {"DiskFull", true, true, fill,
     [](const auto& internal) { std::filesystem::remove(internal / "filler"); }},
    {"FolderReadOnly", true, true, [](const auto& internal) { remount(internal, MS_RDONLY); },
     [](const auto& internal) { remount(internal, 0); }},
    {"FileImmutable", true, true,
     [](const auto& internal) {
         if (!immutable(internal / "internalorgans.json", true))
             GTEST_SKIP() << "this file system has no immutable flag";
     },
     [](const auto& internal) { immutable(internal / "internalorgans.json", false); }},
    // The save is replaced, never written in place: the file's own mode is no
    // obstacle, for root or anyone else.
    {"FileModeReadOnly", false, false,
     [](const auto& internal) {
         std::filesystem::permissions(internal / "internalorgans.json",
                                      std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
     },
     [](const auto&) {}},
    {"FileDeleted", false, false,
     [](const auto& internal) { std::filesystem::remove(internal / "internalorgans.json"); },
     [](const auto&) {}},
};

// The game's tries to save so far, as strace wrote them to log: the opens of
// its temporary files, whether they worked or not.
int tries(const std::filesystem::path& log) {
    std::istringstream lines(slurp(log));
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.find("openat(") != std::string::npos &&
             line.find(".tmp\"") != std::string::npos && line.find("O_CREAT") != std::string::npos;
    return n;
}

class SaveFault : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
        if (GetParam().needsroot) {
            if (!ownmounts())
                GTEST_SKIP() << "no mount namespace of our own (needs root): "
                             << std::strerror(errno);
            // Room for the images and the save, and little more.
            ASSERT_EQ(mount("tmpfs", internal.c_str(), "tmpfs", 0, "size=256k"), 0)
                << std::strerror(errno);
            mounted = true;
            std::filesystem::copy(CLICKERINOS_SOURCE_DIR "/_internal", internal);
        }
        spit(folder.save(), savewithincome(1000, cps));
    }
    void TearDown() override {
        if (mounted) umount2(internal.c_str(), MNT_DETACH);
    }

    GameFolder folder;
    std::filesystem::path internal = folder.dir / "_internal";
    bool mounted = false;
};

TEST_P(SaveFault, TheGameGoesOnAndTheNextSaveHoldsEverything) {
    const Fault& fault = GetParam();
    XSession x(800, 600);
    const auto log = folder.dir / "strace.log";
    GameRun game(x, folder, {},
                 straced({"-e", "trace=openat", "-e", "signal=none", "-o", log.string()}));
    ASSERT_TRUE(x.findwindow("button", 30s)) << game.err();
    // Going: the ticks have saved at least once.
    ASSERT_TRUE(eventually([&] { return wholesave(folder.save()) > 1000; }, 30s)) << game.err();

    const std::int64_t before = wholesave(folder.save());
    fault.breakit(internal);
    if (IsSkipped()) return;
    // Ticks come every 1100 ms.
    const int triedbefore = tries(log);
    ASSERT_TRUE(eventually([&] { return tries(log) >= triedbefore + faultlasts; }, 60s))
        << faultlasts << " tries to save during the fault; " << tries(log) - triedbefore << " came";
    ASSERT_TRUE(game.process().running()) << game.err();
    if (fault.savesfail) {
        // The old save is still there, whole, and the failure was told once.
        EXPECT_GE(wholesave(folder.save()), before);
        EXPECT_TRUE(eventually([&] { return occurrences(game.err(), failed) == 1; }, 30s))
            << game.err();
    }
    fault.mendit(internal);

    // Three ticks came while it lasted; all of them are in the next save.
    EXPECT_TRUE(eventually(
        [&] {
            std::error_code ec;
            return std::filesystem::exists(folder.save(), ec) &&
                   wholesave(folder.save()) >= before + faultlasts * cps;
        },
        30s))
        << "before " << before << ", now " << slurp(folder.save());
    EXPECT_TRUE(game.process().running()) << game.err();
    // The save's thread writes, and the game tells of it once it hears.
    const int told = fault.savesfail ? 1 : 0;
    EXPECT_TRUE(eventually([&] { return occurrences(game.err(), works) == told; }, 30s));
    const std::string err = game.err();
    EXPECT_EQ(occurrences(err, failed), told) << err;
    EXPECT_EQ(occurrences(err, works), told) << err;
    // A failed save leaves no temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(internal))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Quit while saves fail: the game says that its last changes are lost and
// where the save is, never that play goes on, and ends with status 1; the
// file keeps the last state saved, whole.
class LastSaveFault : public SaveFault {};

TEST_P(LastSaveFault, QuitWhileSavesFailSaysTheLastChangesAreLostAndEndsWithAFailure) {
    const Fault& fault = GetParam();
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button", 30s)) << game.err();
    ASSERT_TRUE(eventually([&] { return wholesave(folder.save()) > 1000; }, 30s)) << game.err();
    fault.breakit(internal);
    if (IsSkipped()) return;
    ASSERT_TRUE(eventually([&] { return occurrences(game.err(), failed) == 1; }, 30s))
        << game.err();
    const std::int64_t kept = wholesave(folder.save());

    quitbydialog(x, 500, 450);
    EXPECT_EQ(game.process().wait(30s), 1) << game.err();
    const std::string err = game.err();
    EXPECT_EQ(occurrences(err, "the last changes could not be saved: "), 1) << err;
    EXPECT_NE(err.find((internal / "internalorgans.json").string() + " holds the game as it was"),
              std::string::npos)
        << err;
    EXPECT_EQ(occurrences(err, "goes on"), 1) << err;  // the failure during play
    fault.mendit(internal);
    EXPECT_EQ(wholesave(folder.save()), kept);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFault, ::testing::ValuesIn(faults),
                         [](const auto& info) { return std::string(info.param.name); });

// The faults under which saves fail.
std::vector<Fault> failing() {
    std::vector<Fault> some;
    for (const Fault& fault : faults)
        if (fault.savesfail) some.push_back(fault);
    return some;
}

INSTANTIATE_TEST_SUITE_P(Faults, LastSaveFault, ::testing::ValuesIn(failing()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
