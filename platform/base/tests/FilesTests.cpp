// Paths, AtomicFile, SystemLog and Uuid: the file and identity basics.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/RegularFile.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Uuid.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/doubles/TempFolder.h"

namespace fs = std::filesystem;
using sivo::AtomicFile;
using sivo::RegularFile;
using sivo::testing::ScopedEnv;
using sivo::testing::TempFolder;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(AtomicFile, WritesWithTheExactModeDespiteUmaskAndReplaces) {
    TempFolder folder;
    auto file = folder.path() / "token.json";
    mode_t oldMask = ::umask(0077);
    EXPECT_FALSE(AtomicFile::write(file, "first", 0644));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_EQ(AtomicFile::read(file), "first");

    // Replacing takes the new mode too, and leaves only the file itself.
    EXPECT_FALSE(AtomicFile::write(file, std::string("second\0bytes", 12), 0600));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(AtomicFile::read(file), std::string("second\0bytes", 12));
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"token.json"});

    EXPECT_FALSE(AtomicFile::write(file, ""));
    EXPECT_EQ(AtomicFile::read(file), "");
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    auto file = folder.path() / "preferences.json";
    ASSERT_FALSE(AtomicFile::write(file, "old"));

    // A directory where the file should be: the rename fails after the data is written.
    auto blocked = folder.path() / "blocked";
    fs::create_directory(blocked);
    fs::create_directory(blocked / "inner");
    EXPECT_TRUE(AtomicFile::write(blocked, "new"));
    EXPECT_TRUE(fs::is_directory(blocked));

    // A file-size limit: the write itself fails halfway.
    struct rlimit oldLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = oldLimit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto sizeError = AtomicFile::write(file, std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(sizeError, std::errc::file_too_large);

    EXPECT_EQ(AtomicFile::read(file), "old");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"blocked", "preferences.json"}));
}

TEST(AtomicFile, MissingFolderAndMissingFileAreErrors) {
    TempFolder folder;
    auto error = AtomicFile::write(folder.path() / "absent" / "file", "x");
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(folder.path() / "absent"));

    std::error_code readError;
    EXPECT_EQ(AtomicFile::read(folder.path() / "nothing", readError), std::nullopt);
    EXPECT_EQ(readError, std::errc::no_such_file_or_directory);
    EXPECT_EQ(AtomicFile::read(folder.path(), readError), std::nullopt);
    EXPECT_TRUE(readError);
}

// Whole-file reads take regular files of at most the limit; anything else is refused
// at once (never waited on or read without end), logged once.
TEST(AtomicFile, ReadsRegularFilesWithinTheLimitOnly) {
    TempFolder folder;
    const fs::path regular = folder.path() / "lexicon.txt";
    ASSERT_FALSE(AtomicFile::write(regular, "term\n"));
    const fs::path fifo = folder.path() / "custom_phrase.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder.path() / "preferences.json");
    fs::create_symlink(regular, folder.path() / "linked.txt");
    fs::create_directories(folder.path() / "habits.txt");
    ASSERT_FALSE(AtomicFile::write(folder.path() / "snippets.txt", std::string(2000, 'x')));

    std::vector<std::string> log;
    sivo::SystemLog::setSink([&](const std::string& line) { log.push_back(line); });
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::errc error;
    };
    const Case cases[] = {
        {"lexicon.txt", "term\n", std::errc()},
        {"linked.txt", "term\n", std::errc()},
        {"custom_phrase.txt", std::nullopt, std::errc::no_such_device},
        {"preferences.json", std::nullopt, std::errc::no_such_device},
        {"habits.txt", std::nullopt, std::errc::is_a_directory},
        {"snippets.txt", std::nullopt, std::errc::file_too_large},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            std::error_code error;
            EXPECT_EQ(AtomicFile::read(folder.path() / c.name, error, 1000), c.text) << c.name;
            if (c.text)
                EXPECT_FALSE(error) << c.name;
            else
                EXPECT_EQ(error, std::make_error_code(c.error)) << c.name;
            EXPECT_EQ(AtomicFile::isRefusal(error), !c.text) << c.name;
        }
    }
    sivo::SystemLog::setSink(nullptr);
    EXPECT_EQ(log.size(), 4u) << "one line for each refused file";
    EXPECT_EQ(AtomicFile::read(folder.path() / "snippets.txt", 2000)->size(), 2000u);
}

// Below a folder that others could plant in, no link is followed, neither the
// file nor a folder on the way, and nothing climbs out of it.
TEST(AtomicFile, ReadsBelowAFolderWithoutFollowingLinks) {
    TempFolder folder;
    const fs::path meeting = folder.path() / "meeting";
    ASSERT_TRUE(fs::create_directories(meeting / "generations" / "000001"));
    ASSERT_FALSE(AtomicFile::write(meeting / "generations" / "000001" / "纪要.md", "# 纪要\n"));
    ASSERT_FALSE(AtomicFile::write(folder.path() / "token", "secret"));
    fs::create_symlink(folder.path() / "token", meeting / "麦克风.m4a");
    fs::create_directory_symlink(meeting / "generations", meeting / "linked");
    ASSERT_EQ(::mkfifo((meeting / "电脑声音.m4a").c_str(), 0600), 0);
    fs::create_directory_symlink(meeting, folder.path() / "meeting-link");

    struct Case {
        fs::path folder;
        fs::path relative;
        std::optional<std::string> text;
        std::errc error;
    };
    const Case cases[] = {
        {meeting, "generations/000001/纪要.md", "# 纪要\n", std::errc()},
        {meeting, "麦克风.m4a", std::nullopt, std::errc::too_many_symbolic_link_levels},
        {meeting, "linked/000001/纪要.md", std::nullopt, std::errc::too_many_symbolic_link_levels},
        {meeting, "电脑声音.m4a", std::nullopt, std::errc::no_such_device},
        {meeting, "generations", std::nullopt, std::errc::is_a_directory},
        {meeting, "../token", std::nullopt, std::errc::invalid_argument},
        {meeting, "missing.md", std::nullopt, std::errc::no_such_file_or_directory},
        {folder.path() / "meeting-link", "generations/000001/纪要.md", std::nullopt,
         std::errc::too_many_symbolic_link_levels},
    };
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_EQ(AtomicFile::readBelow(c.folder, c.relative, error), c.text) << c.relative;
        EXPECT_EQ(error, c.text ? std::error_code() : std::make_error_code(c.error)) << c.relative;
    }
    // A FIFO opened as a regular file never waits for a writer.
    EXPECT_EQ(RegularFile::open(meeting / "电脑声音.m4a"), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(RegularFile::open(meeting / "麦克风.m4a", false), -1);
    EXPECT_EQ(errno, ELOOP);
    const int linked = RegularFile::open(meeting / "麦克风.m4a");
    EXPECT_GE(linked, 0) << "a link is followed where that is asked for";
    if (linked >= 0) ::close(linked);
}

TEST(AtomicFile, NextWriteSweepsDeadWritersTemporariesOnly) {
    TempFolder folder;
    const fs::path file = folder.path() / "habits.txt";
    // A pid beyond pid_max belongs to no process; our own pid is a live writer.
    const std::string dead = ".habits.txt.999999999.abcdefABCDEF";
    const std::string live = ".habits.txt." + std::to_string(::getpid()) + ".abcdefABCDEF";
    const std::string other = ".lexicon.txt.999999999.abcdefABCDEF";
    for (const auto& name : {dead, live, other}) ASSERT_FALSE(AtomicFile::write(folder.path() / name, "left"));

    ASSERT_FALSE(AtomicFile::write(file, "new"));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{live, other, "habits.txt"}));
}

TEST(Paths, HomeComesFromHomeWhenAbsoluteElseThePasswordDatabase) {
    {
        ScopedEnv home("HOME", "/tmp/somewhere");
        EXPECT_EQ(sivo::paths::home(), fs::path("/tmp/somewhere"));
        EXPECT_EQ(sivo::paths::dataFolder(), fs::path("/tmp/somewhere/Library/Sivo"));
    }
    fs::path fallback;
    {
        ScopedEnv home("HOME", nullptr);
        fallback = sivo::paths::home();
    }
    EXPECT_TRUE(fallback.is_absolute());
    {
        ScopedEnv home("HOME", "relative/home");
        EXPECT_EQ(sivo::paths::home(), fallback);
    }
    {
        ScopedEnv home("HOME", "");
        EXPECT_EQ(sivo::paths::home(), fallback);
    }
}

TEST(Paths, EnsureDataFolderCreatesPrivateFoldersOnDemand) {
    TempFolder folder;
    ScopedEnv home("HOME", folder.path().c_str());
    EXPECT_FALSE(fs::exists(sivo::paths::dataFolder()));

    mode_t oldMask = ::umask(0);
    std::error_code error;
    auto data = sivo::paths::ensureDataFolder(error);
    ::umask(oldMask);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(data, folder.path() / "Library" / "Sivo");
    EXPECT_EQ(modeOf(folder.path() / "Library"), 0700u);
    EXPECT_EQ(modeOf(data), 0700u);

    // Existing folders keep their mode, but the data folder is closed again (once
    // logged); a file in the way is an error.
    std::vector<std::string> log;
    sivo::SystemLog::setSink([&](const std::string& line) { log.push_back(line); });
    fs::permissions(folder.path() / "Library", fs::perms(0755));
    fs::permissions(data, fs::perms(0755));
    EXPECT_TRUE(sivo::paths::ensurePrivateFolder(data / "a" / "b", error));
    EXPECT_TRUE(sivo::paths::ensurePrivateFolder(data / "a", error));
    sivo::SystemLog::setSink(nullptr);
    EXPECT_EQ(modeOf(folder.path() / "Library"), 0755u);
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data / "a" / "b"), 0700u);
    EXPECT_EQ(log.size(), 1u);

    ASSERT_FALSE(AtomicFile::write(data / "file", "x"));
    EXPECT_FALSE(sivo::paths::ensurePrivateFolder(data / "file" / "sub", error));
    EXPECT_EQ(error, std::errc::not_a_directory);
}

TEST(SystemLog, SinkCapturesLinesUntilRemoved) {
    std::vector<std::string> lines;
    sivo::SystemLog::setSink([&](const std::string& line) { lines.push_back(line); });
    sivo::SystemLog::write("Sivo: one");
    sivo::SystemLog::write("Sivo: two");
    sivo::SystemLog::setSink(nullptr);
    sivo::SystemLog::write("Sivo: to stderr");
    EXPECT_EQ(lines, (std::vector<std::string>{"Sivo: one", "Sivo: two"}));
}

TEST(Uuid, ParsesOnlyTheStrictForm) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},    {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567-E89B-12d3-a456-426614174000", true},    {"", false},
        {"123e4567e89b12d3a456426614174000", false},        // no dashes
        {"{123e4567-e89b-12d3-a456-426614174000}", false},  // braces
        {"123e4567-e89b-12d3-a456-42661417400", false},     // short
        {"123e4567-e89b-12d3-a456-4266141740000", false},   // long
        {"123e4567-e89b-12d3-a456_426614174000", false},    // wrong separator
        {"123e456-7e89b-12d3-a456-426614174000", false},    // dash moved
        {"123e4567-e89b-12d3-a456-42661417400g", false},    // not hex
        {" 123e4567-e89b-12d3-a456-42661417400", false},    // space
        {"../../etc/passwd-aaaa-bbbb-cccc-dddddd", false}, {"123e4567-e89b-12d3-a456-4266141740\n0", false},
    };
    for (const auto& c : cases) {
        auto parsed = sivo::Uuid::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->lower(), "123e4567-e89b-12d3-a456-426614174000");
            EXPECT_EQ(parsed->upper(), "123E4567-E89B-12D3-A456-426614174000");
        }
    }
}

TEST(Uuid, RandomIsVersionFourAndRoundTrips) {
    auto a = sivo::Uuid::random();
    auto b = sivo::Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.lower()[14], '4');
    EXPECT_EQ(sivo::Uuid::parse(a.upper()), a);
    EXPECT_EQ(sivo::Uuid::parse(a.lower()), a);
}
