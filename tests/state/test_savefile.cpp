// The save file on disk: reading with clear errors, and replacing it whole.
#include "state/savefile.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h: access control lists, and security identifiers as text.
#include <aclapi.h>
#include <sddl.h>

#include "state/files_windows.h"

#include <chrono>
#include <cstdint>
#include <cwctype>
#include <optional>
#endif

namespace {

// The platform's text line ending, which a save is written with.
#ifdef _WIN32
const std::string eol = "\r\n";
#else
const std::string eol = "\n";
#endif
const std::string small = "{" + eol + " \"a\": 1" + eol + "}";

TEST(SaveFile, ReadErrorsNameTheFileLineAndColumn) {
    TempDir dir;
    const auto path = dir / "save.json";
    spit(path, "{\n \"a\": 1,\n \"b\" 2\n}");
    try {
        readsave(path);
        FAIL() << "a malformed save was read";
    } catch (const SaveMissing&) {
        FAIL() << "a malformed save was taken for a missing one";
    } catch (const SaveError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(path.generic_string() + ": line 3, column 6: "), std::string::npos)
            << what;
    }
}

TEST(SaveFile, ReadsAnyLineEnding) {
    TempDir dir;
    const auto path = dir / "save.json";
    for (const std::string lineend : {"\n", "\r\n"}) {
        spit(path, "{" + lineend + " \"a\": [" + lineend + "  1" + lineend + " ]" + lineend + "}");
        EXPECT_EQ(readsave(path), nlohmann::ordered_json({{"a", {1}}})) << lineend.size();
    }
}

TEST(SaveFile, MissingFileIsToldApart) {
    TempDir dir;
    EXPECT_THROW(readsave(dir / "nothing.json"), SaveMissing);
    // A folder where the file should be is there but unreadable, not missing.
    std::filesystem::create_directory(dir / "folder.json");
    try {
        readsave(dir / "folder.json");
        FAIL() << "a folder was read as a save";
    } catch (const SaveMissing&) {
        FAIL() << "a folder was taken for a missing file";
    } catch (const SaveError&) {
    }
}

TEST(SaveFile, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir / "save.json";
    spit(path, std::string(5000, ' ') + small);
    ASSERT_FALSE(writesave(path, nlohmann::ordered_json{{"a", 1}}));
    EXPECT_EQ(slurp(path), small);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SaveFile, WriteCreatesAMissingFileButNotAMissingFolder) {
    TempDir dir;
    ASSERT_FALSE(writesave(dir / "new.json", nlohmann::ordered_json{{"a", 1}}));
    EXPECT_EQ(slurp(dir / "new.json"), small);
    const auto err = writesave(dir / "gone" / "new.json", nlohmann::ordered_json{{"a", 1}});
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("gone/new.json: cannot be written: "), std::string::npos) << *err;
}

TEST(SaveFile, NamesBeyondAsciiAreKept) {
    TempDir dir;
    const auto folder = dir.path() / std::filesystem::path(u8"spielstände-日本");
    std::filesystem::create_directory(folder);
    ASSERT_FALSE(writesave(folder / "save.json", nlohmann::ordered_json{{"a", 1}}));
    EXPECT_EQ(readsave(folder / "save.json"), nlohmann::ordered_json({{"a", 1}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SaveFile, ReadRefusesASaveOverTheLimitWithItsSize) {
    TempDir dir;
    const auto path = dir / "save.json";
    // At the limit: read, white space and all.
    spit(path, "{}" + std::string(savelimit - 2, ' '));
    EXPECT_EQ(readsave(path), nlohmann::ordered_json::object());
    // One byte more: refused unread, with its size.
    spit(path, "{}" + std::string(savelimit - 1, ' '));
    try {
        readsave(path);
        FAIL() << "a save over the limit was read";
    } catch (const SaveError& e) {
        EXPECT_NE(std::string(e.what()).find(": " + std::to_string(savelimit + 1) +
                                             " bytes, more than a save may hold"),
                  std::string::npos)
            << e.what();
    }
}

TEST(SaveFile, TemporaryNamesCannotBeGuessedAndOnlyTheirsAreTakenForThem) {
    const std::filesystem::path save = "folder/save.json";
    const auto one = temporaryfor(save), two = temporaryfor(save);
    EXPECT_NE(one, two);
    EXPECT_EQ(one.parent_path(), save.parent_path());
    EXPECT_TRUE(istemporary(one.filename().string(), "save.json")) << one;
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"save.json.0123456789abcdef.tmp", true},
        {"save.json.4242.tmp", true},  // an earlier version's, by process id
        {"save.json.0123456789abcde.tmp", false},
        {"save.json.0123456789ABCDEF.tmp", false},
        {"save.json.0123456789abcdefa.tmp", false},
        {"save.json.12345678901.tmp", false},
        {"save.json..tmp", false},
        {"save.json.tmp", false},
        {"save.json.0123456789abcdef.tmp.bak", false},
        {"other.json.0123456789abcdef.tmp", false},
        {"xsave.json.4242.tmp", false},
        {"save.json", false},
    };
    for (const Case& c : cases) EXPECT_EQ(istemporary(c.name, "save.json"), c.ours) << c.name;
}

// Claims dir's save.json, which must then be the folder's only file, holding
// played (or, with nothing, no file at all): the lines the claim told.
std::vector<std::string> claimalone(const TempDir& dir, const std::optional<std::string>& played) {
    std::vector<std::string> told;
    const auto path = dir / "save.json";
    const FolderLock claim =
        claimsave(path, [&](const std::string& line) { told.push_back(line); });
    EXPECT_EQ(names(dir.path()),
              played ? std::vector<std::string>{"save.json"} : std::vector<std::string>{});
    if (played) {
        EXPECT_EQ(slurp(path), *played);
    }
    return told;
}

TEST(SaveFile, AClaimRemovesLeftoverTemporariesAndNothingElse) {
    TempDir dir;
    const auto path = dir / "save.json";
    spit(path, small);
    for (const char* name :
         {"save.json.0123456789abcdef.tmp", "save.json.4242.tmp",
          "save.json.0123456789abcdef.tmp.bak", "other.json.4242.tmp", "save.json.notours.tmp"})
        spit(dir / name, "x");
    const FolderLock claim = claimsave(path);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"other.json.4242.tmp", "save.json",
                                                           "save.json.0123456789abcdef.tmp.bak",
                                                           "save.json.notours.tmp"}));
}

// A run killed between writing its newest state whole and renaming it over
// the save leaves that state in a temporary file (and, killed in the middle of
// an older version's replace on Windows, no save at all): the next claim plays
// on from the newest whole state written after the save, and says so.
TEST(SaveFile, AClaimPutsTheNewestWholeLeftoverWrittenAfterTheSaveInItsPlace) {
    const std::string older = "{\"n\": 1}", newer = "{\"n\": 2}", newest = "{\"n\": 3}";
    const std::string a = "save.json.0123456789abcdef.tmp", b = "save.json.fedcba9876543210.tmp";
    struct Left {
        std::string name, text;
        int age;  // seconds before the claim
    };
    struct Case {
        const char* what;
        std::optional<std::string> save;  // written 10 s before the claim
        std::vector<Left> left;
        std::optional<std::string> played;  // the save after the claim
        bool told;
    } cases[] = {
        {"no save, a whole leftover", std::nullopt, {{a, newer, 5}}, newer, true},
        {"no save, two whole leftovers",
         std::nullopt,
         {{a, newer, 5}, {b, newest, 2}},
         newest,
         true},
        {"no save, the newest leftover cut short",
         std::nullopt,
         {{a, newer, 5}, {b, "{\"n\": 3", 2}},
         newer,
         true},
        {"no save, a leftover of an older kind",
         std::nullopt,
         {{"save.json.4242.tmp", newer, 5}},
         newer,
         true},
        {"no save, nothing whole", std::nullopt, {{a, "{", 5}}, std::nullopt, false},
        {"a save, a whole leftover written after it", older, {{a, newer, 5}}, newer, true},
        {"a save, a whole leftover written before it", older, {{a, newer, 20}}, older, false},
        {"a save, a cut leftover written after it", older, {{a, "{\"n\"", 5}}, older, false},
        {"a save, leftovers before and after it",
         older,
         {{a, newer, 20}, {b, newest, 5}},
         newest,
         true},
    };
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "save.json";
        if (c.save) {
            spit(path, *c.save);
            std::filesystem::last_write_time(path, now - std::chrono::seconds(10));
        }
        for (const Left& l : c.left) {
            spit(dir / l.name, l.text);
            std::filesystem::last_write_time(dir / l.name, now - std::chrono::seconds(l.age));
        }
        const std::vector<std::string> told = claimalone(dir, c.played);
        ASSERT_EQ(told.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(told[0].find("save.json: playing on from save.json."), std::string::npos)
                << told[0];
        }
    }
}

TEST(SaveFile, AClaimAfterAPowerCutPlaysOnFromTheNewestFlushedCopyUnlessTheSaveIsNewer) {
    const auto stamped = [](int n, int time) {
        return "{\"n\": " + std::to_string(n) +
               ", \"playerdata\": {\"time\": " + std::to_string(time) + "}}";
    };
    const std::string older = stamped(1, 100), flushed = stamped(2, 200), later = stamped(3, 300),
                      same = stamped(4, 200);
    const std::string before = "a-boot-before-this-one";
    struct Copy {
        std::uint64_t serial;
        std::string text;
        bool torn;  // cut short where its header says it is longer
    };
    struct Case {
        const char* what;
        std::optional<std::string> save;
        std::string boot;  // the copies'
        std::vector<Copy> copies;
        std::optional<std::string> played;
        int copyage = 5;  // seconds before the claim; the save's is 10
    } cases[] = {
        {"a power cut left the save empty", "", before, {{1, flushed, false}}, flushed},
        {"a power cut left no save", std::nullopt, before, {{1, flushed, false}}, flushed},
        {"a power cut left an older save", older, before, {{1, flushed, false}}, flushed},
        {"a power cut left the save stamped as the copy",
         same,
         before,
         {{1, flushed, false}},
         flushed},
        {"a power cut left a save newer than the copy",
         later,
         before,
         {{1, flushed, false}},
         later},
        {"the copy of the higher serial",
         older,
         before,
         {{4, flushed, false}, {3, stamped(5, 150), false}},
         flushed},
        {"the newest copy torn: the other",
         "",
         before,
         {{4, later, true}, {3, flushed, false}},
         flushed},
        {"both copies torn: the save as it is",
         older,
         before,
         {{4, later, true}, {3, flushed, true}},
         older},
        {"a kill: the save, written after the copy",
         older,
         bootid(),
         {{1, later, false}},
         older,
         20},
        {"a kill between the copy and the save: the copy",
         older,
         bootid(),
         {{1, flushed, false}},
         flushed,
         5},
        {"a kill, the save spoilt since: the copy",
         "{",
         bootid(),
         {{1, flushed, false}},
         flushed,
         20},
        {"a kill, no save: the copy", std::nullopt, bootid(), {{1, flushed, false}}, flushed, 20},
    };
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "save.json";
        if (c.save) spit(path, *c.save);
        for (std::size_t i = 0; i < c.copies.size(); ++i) {
            const Copy& copy = c.copies[i];
            std::string page = flushedheader(copy.serial, c.boot, copy.text) + copy.text;
            if (copy.torn) page.resize(page.size() - 3);
            spit(flushedcopy(path, int(i)), page + std::string(4096 - page.size(), ' '));
            std::filesystem::last_write_time(flushedcopy(path, int(i)),
                                             now - std::chrono::seconds(c.copyage));
        }
        if (c.save) std::filesystem::last_write_time(path, now - std::chrono::seconds(10));
        const std::vector<std::string> told = claimalone(dir, c.played);
        const bool fromcopy = c.played != c.save;
        ASSERT_EQ(told.size(), fromcopy ? 1u : 0u);
        if (fromcopy) {
            EXPECT_NE(told[0].find("save.json: playing on from save.json.flushed-"),
                      std::string::npos)
                << told[0];
        }
    }
}

TEST(SaveFile, FlushedWritesKeepACopyBesideTheSaveAndAClosedOneRemovesIt) {
    TempDir dir;
    const auto path = dir / "save.json";
    ASSERT_FALSE(writesave(path, "{\"n\": 1}", Keep::named));
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"save.json"});
    for (int n = 2; n <= 4; ++n) {
        const std::string text = "{\"n\": " + std::to_string(n) + "}";
        ASSERT_FALSE(writesave(path, text, Keep::flushed));
        EXPECT_EQ(slurp(path), text);
#ifndef _WIN32
        // Over the older of the two, in place, at one length.
        const auto copy = readflushed(flushedcopy(path, n % 2));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->text, text);
        EXPECT_EQ(copy->boot, bootid());
        EXPECT_EQ(std::filesystem::file_size(flushedcopy(path, n % 2)), 4096u);
        const std::vector<std::string> both{"save.json", "save.json.flushed-a",
                                            "save.json.flushed-b"};
        const std::vector<std::string> one{"save.json", "save.json.flushed-a"};
        EXPECT_EQ(names(dir.path()), n == 2 ? one : both);
#endif
    }
    ASSERT_FALSE(writesave(path, "{\"n\": 5}", Keep::closed));
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"save.json"});
    EXPECT_EQ(slurp(path), "{\"n\": 5}");
}

TEST(SaveFile, OneClaimOnASaveAtATime) {
    TempDir dir;
    const auto path = dir / "save.json";
    spit(path, small);
    {
        const FolderLock first = claimsave(path);
        try {
            claimsave(path);
            ADD_FAILURE() << "claimed twice";
        } catch (const SaveInUse& e) {
            EXPECT_NE(std::string(e.what()).find("save.json: another copy of Clickerinos"),
                      std::string::npos)
                << e.what();
        }
        // The whole folder is taken, whatever the file is called; another
        // folder is free.
        EXPECT_THROW(claimsave(dir / "other.json"), SaveInUse);
        TempDir elsewhere;
        EXPECT_NO_THROW(claimsave(elsewhere / "save.json"));
    }
    // Free again once the first goes.
    EXPECT_NO_THROW(claimsave(path));
    // A folder that is not there cannot be locked, and is no reason to refuse.
    EXPECT_NO_THROW(claimsave(dir / "gone" / "save.json"));
}

// A copy that is ending holds the save until its last write is done: a
// second copy then says so, rather than that the first is playing.
TEST(SaveFile, ASecondCopyHearsThatTheFirstIsEndingAndTheSaveIsFreeOnceItHas) {
    TempDir dir;
    const auto path = dir / "save.json";
    spit(path, small);
    const auto refusal = [&] {
        try {
            claimsave(path);
        } catch (const SaveInUse& e) {
            return std::string(e.what());
        }
        return std::string("claimed");
    };
    {
        FolderLock first = claimsave(path);
        EXPECT_NE(refusal().find("another copy of Clickerinos is running"), std::string::npos)
            << refusal();
        first.markending();
        // The mark stays while the folder is opened and closed again, as each
        // save's flush of it does.
        EXPECT_NO_THROW(writesave(path, std::string(small)));
        EXPECT_EQ(refusal(), pathname(path) +
                                 ": another copy of Clickerinos has been closed and is still "
                                 "saving this game: start it again once that copy has ended");
    }
    EXPECT_NO_THROW(claimsave(path));
    EXPECT_FALSE(FolderLock::ending(dir.path()));
}

#ifdef __linux__
TEST(SaveFile, ReadRefusesAnythingButARegularFileAndLeavesIt) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    std::filesystem::create_symlink("fifo", dir / "tofifo");
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"fifo", "fifo: is a named pipe (FIFO), not a regular file"},
        {"tofifo", "tofifo: is a named pipe (FIFO), not a regular file"},
        {"zero", "zero: is a character device, not a regular file"},
        {"folder", "folder: is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readsave(dir / c.name);
            ADD_FAILURE() << "read";
        } catch (const SaveMissing& e) {
            ADD_FAILURE() << "taken for a missing file: " << e.what();
        } catch (const SaveError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(dir / "fifo")));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "zero")));
}

// A pipe that takes the file's place after the look: opened without waiting
// for a writer, and refused.
TEST(SaveFile, ReadingAPipeNeverWaits) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::string text;
    const auto err = readregular(dir / "fifo", savelimit, text);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "not a regular file");
}

TEST(SaveFile, ALinkedSaveHasItsTargetReplacedAndStaysALink) {
    TempDir game, synced;
    std::filesystem::create_directory(synced / "saves");
    spit(synced / "saves" / "real.json", "old");
    // A relative link to a link, as a player may make them.
    std::filesystem::create_symlink(synced / "saves" / "real.json", synced / "latest.json");
    std::filesystem::create_symlink(std::filesystem::relative(synced / "latest.json", game.path()),
                                    game / "save.json");
    EXPECT_EQ(savetarget(game / "save.json").lexically_normal(), synced / "saves" / "real.json");
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(writesave(game / "save.json", nlohmann::ordered_json{{"a", 1}}));
        EXPECT_EQ(slurp(synced / "saves" / "real.json"), small);
        EXPECT_TRUE(
            std::filesystem::is_symlink(std::filesystem::symlink_status(game / "save.json")));
        EXPECT_TRUE(
            std::filesystem::is_symlink(std::filesystem::symlink_status(synced / "latest.json")));
        EXPECT_EQ(names(game.path()), std::vector<std::string>{"save.json"});
        EXPECT_EQ(names(synced / "saves"), std::vector<std::string>{"real.json"});
    }
    // The lock is on the target's folder: another game's link to it is refused.
    const FolderLock claim = claimsave(game / "save.json");
    std::filesystem::create_symlink(synced / "saves" / "real.json", synced / "second.json");
    EXPECT_THROW(claimsave(synced / "second.json"), SaveInUse);
}

TEST(SaveFile, ADanglingLinkIsRefusedWithItsTargetNotTakenForANewGame) {
    TempDir dir;
    const auto target = dir / "unmounted" / "save.json";
    std::filesystem::create_symlink(target, dir / "save.json");
    try {
        readsave(dir / "save.json");
        FAIL() << "read";
    } catch (const SaveMissing& e) {
        FAIL() << "taken for a missing file: " << e.what();
    } catch (const SaveError& e) {
        EXPECT_NE(std::string(e.what()).find("save.json: a link to " + target.string() +
                                             ", which is not there"),
                  std::string::npos)
            << e.what();
    }
}

// The player's choices for the file outlive every save: its mode, and (where
// the process may give files away, as root may) its owner and group. A new
// save is the process's own.
TEST(SaveFile, AReplacedSaveKeepsItsModeOwnerAndGroup) {
    TempDir dir;
    const auto path = dir / "save.json";
    const mode_t umasked = umask(022);
    const bool root = geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0444, 0664}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        spit(path, "old");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
        }
        ASSERT_FALSE(writesave(path, nlohmann::ordered_json{{"a", 1}}));
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 4242u);
            EXPECT_EQ(st.st_gid, 4343u);
        }
        EXPECT_EQ(slurp(path), small);
    }
    std::filesystem::remove(path);
    ASSERT_FALSE(writesave(path, nlohmann::ordered_json{{"a", 1}}));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
    umask(umasked);
}

// A disk that fills part-way through a save: the old file stays whole.
TEST(SaveFile, WriteThatFailsPartWayLeavesTheOldFile) {
    TempDir dir;
    const auto path = dir / "save.json";
    spit(path, small);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto err = replacefile(path, std::string(4096, 'x'));
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(err);
    EXPECT_EQ(slurp(path), small);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
#endif

#ifdef _WIN32
// Another program holds the save open without FILE_SHARE_DELETE, as indexers
// and virus scanners do: Windows refuses to replace the file meanwhile.
class HeldOpen : public ::testing::Test {
protected:
    void SetUp() override {
        spit(path, "old");
        held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    std::ptrdiff_t files() const {
        return std::distance(std::filesystem::directory_iterator(dir.path()), {});
    }

    TempDir dir;
    std::filesystem::path path = dir / "save.json";
    HANDLE held = INVALID_HANDLE_VALUE;
};

TEST_F(HeldOpen, WriteWaitsForAFileReleasedInAMoment) {
    // The other program lets the file go once the write has found it held.
    int waits = 0;
    replacewaiting = [&] {
        if (waits++ == 0) CloseHandle(held);
    };
    const auto err = writesave(path, nlohmann::ordered_json{{"a", 1}});
    replacewaiting = nullptr;
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(err) << *err;
    EXPECT_EQ(slurp(path), small);
    EXPECT_EQ(files(), 1);
}

// Windows refuses to replace a read-only file with the code that it gives for
// one held open without delete sharing: only the second is worth a wait.
TEST(SaveFile, ARefusedFileIsToldFromAFileHeldOpen) {
    TempDir dir;
    const auto plain = dir / "plain.json", readonly = dir / "readonly.json";
    spit(plain, "old");
    spit(readonly, "old");
    ASSERT_TRUE(SetFileAttributesW(readonly.c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        std::filesystem::path path;
        DWORD code;
        bool wait;
    } cases[] = {
        {plain, ERROR_SHARING_VIOLATION, true},    {plain, ERROR_LOCK_VIOLATION, true},
        {plain, ERROR_ACCESS_DENIED, true},        {readonly, ERROR_ACCESS_DENIED, false},
        {readonly, ERROR_SHARING_VIOLATION, true}, {dir / "gone.json", ERROR_ACCESS_DENIED, false},
        {plain, ERROR_DISK_FULL, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(worthwaiting(c.path, c.code), c.wait) << c.path << " " << c.code;
    SetFileAttributesW(readonly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The access control list of the file at path: whether it is kept from the
// folder's, and its entries as (access mask, trustee) pairs.
struct Access {
    bool kept = false;
    std::vector<std::pair<DWORD, std::string>> entries;
};
Access accessof(const std::filesystem::path& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    Access access;
    EXPECT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    access.kept =
        GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        LPSTR sid = nullptr;
        ConvertSidToStringSidA(&ace->SidStart, &sid);
        access.entries.emplace_back(ace->Mask, sid ? sid : "?");
        LocalFree(sid);
    }
    LocalFree(sd);
    return access;
}

// The new file has what the player gave the old one: its attributes, and an
// access control list of its own, kept from the folder's (Wine keeps no list
// of its own: it shows the file's mode as one, never kept from the folder's).
TEST(SaveFile, AReplacedSaveKeepsItsAttributesAndAccessControlList) {
    TempDir dir;
    const auto path = dir / "save.json";
    spit(path, "old");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Everyone may read, write and replace it, and nothing comes from the folder.
    EXPLICIT_ACCESSW everyone{};
    everyone.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    everyone.grfAccessMode = SET_ACCESS;
    everyone.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    everyone.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    PACL given = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &everyone, nullptr, &given), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, given, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(given);
    const Access before = accessof(path);
    ASSERT_FALSE(writesave(path, nlohmann::ordered_json{{"a", 1}}));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << attributes;
    const Access after = accessof(path);
    EXPECT_EQ(after.kept, before.kept);
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(slurp(path), small);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The game names its save by a relative path with a slash.
TEST(SaveFile, ASaveNamedRelativelyWithASlashIsReplaced) {
    TempDir dir;
    std::filesystem::create_directory(dir / "_internal");
    spit(dir / "_internal" / "save.json", "old");
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto err = writesave("_internal/save.json", nlohmann::ordered_json{{"a", 1}});
    std::filesystem::current_path(was);
    EXPECT_FALSE(err) << *err;
    EXPECT_EQ(slurp(dir / "_internal" / "save.json"), small);
}

TEST_F(HeldOpen, WriteGivesUpOnAFileHeldLongerAndKeepsIt) {
    const auto err = writesave(path, nlohmann::ordered_json{{"a", 1}});
    CloseHandle(held);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("save.json: cannot be written: "), std::string::npos) << *err;
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(files(), 1);
}

// The name of the lock on a folder, which every version of the game makes
// alike, so that a newer copy sees an older one: a hash of the folder's final
// path in lower case, in the global namespace or, where a process may not make
// names there, in its session's.
std::wstring lockname(const std::filesystem::path& folder, const wchar_t* space) {
    HANDLE dir =
        CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(dir, INVALID_HANDLE_VALUE);
    std::wstring where(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(dir, where.data(), static_cast<DWORD>(where.size()),
                                              FILE_NAME_NORMALIZED);
    CloseHandle(dir);
    std::uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < n; ++i) {
        hash ^= static_cast<std::uint64_t>(std::towlower(where[i]));
        hash *= 1099511628211ull;
    }
    wchar_t name[80];
    swprintf(name, 80, L"%ls\\clickerinos-%016llx", space, static_cast<unsigned long long>(hash));
    return name;
}

// What may stand under the lock's name besides a copy of the game that this
// process can open. Wine cannot show a process that may not make names in the
// global namespace; a copy that fell back to its session's name stands in.
TEST(SaveFile, OnlyAnotherCopyOfTheGameKeepsTheSaveAway) {
    enum Kind { mutex, denied, event };
    struct Case {
        const char* what;
        const wchar_t* space;
        Kind kind;
        bool refused;
    } cases[] = {
        {"another user's copy, which this process may not open", L"Global", denied, true},
        {"a copy that could not make the global name", L"Local", mutex, true},
        {"something else under the global name", L"Global", event, false},
        {"something else under the session's name", L"Local", event, false},
    };
    // No access for anyone: an empty access control list.
    ACL nobody;
    ASSERT_TRUE(InitializeAcl(&nobody, sizeof nobody, ACL_REVISION));
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &nobody, FALSE));
    SECURITY_ATTRIBUTES closed{sizeof closed, &sd, FALSE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = dir / "save.json";
        spit(path, small);
        const std::wstring name = lockname(dir.path(), c.space);
        HANDLE other = c.kind == event ? CreateEventW(nullptr, FALSE, FALSE, name.c_str())
                                       : CreateMutexW(c.kind == denied ? &closed : nullptr, FALSE,
                                                      name.c_str());
        ASSERT_NE(other, nullptr) << GetLastError();
        if (c.refused) {
            EXPECT_THROW(claimsave(path), SaveInUse);
        } else {
            // Played, and still guarded: through the other namespace.
            std::optional<FolderLock> first;
            EXPECT_NO_THROW(first = claimsave(path));
            EXPECT_THROW(claimsave(path), SaveInUse);
        }
        CloseHandle(other);
        EXPECT_NO_THROW(claimsave(path));
    }
}
#endif

}  // namespace
