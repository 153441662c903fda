// The save file on disk: reading with clear errors, and replacing it whole.
#include "state/savefile.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

const std::string small = "{\n \"a\": 1\n}";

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

#ifdef __linux__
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

}  // namespace
