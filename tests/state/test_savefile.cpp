// The save file on disk: reading with clear errors, and replacing it whole.
#include "state/savefile.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>

#include <csignal>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <thread>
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
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        CloseHandle(held);
    });
    const auto err = writesave(path, nlohmann::ordered_json{{"a", 1}});
    release.join();
    EXPECT_FALSE(err) << *err;
    EXPECT_EQ(slurp(path), small);
    EXPECT_EQ(files(), 1);
}

TEST_F(HeldOpen, WriteGivesUpOnAFileHeldLongerAndKeepsIt) {
    const auto err = writesave(path, nlohmann::ordered_json{{"a", 1}});
    CloseHandle(held);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("save.json: cannot be written: "), std::string::npos) << *err;
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(files(), 1);
}
#endif

}  // namespace
