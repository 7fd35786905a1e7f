#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/SystemLog.h"
#include "shell/enginehost/EngineHost.h"
#include "testing/doubles/TestFiles.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// The files of the data folder that the input method reads on its own.
const char* const kUserFiles[] = {
    "preferences.json",
    "lexicon.txt",
    "snippets.txt",
    "habits.txt",
    "Rime/custom_phrase.txt",
    "Rime/default.custom.yaml",
    "Rime/wanxiang.custom.yaml",
};

enum class Kind { fifo, deviceLink, folder, oversized };

void put(Kind kind, const fs::path& file) {
    testing::makeFolders(file.parent_path());
    switch (kind) {
        case Kind::fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
        case Kind::deviceLink: fs::create_symlink("/dev/zero", file); break;
        case Kind::folder: testing::makeFolders(file); break;
        case Kind::oversized: testing::writeFile(file, std::string(5 << 20, '#')); break;
    }
}

bool unchanged(Kind kind, const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return false;
    switch (kind) {
        case Kind::fifo: return S_ISFIFO(info.st_mode);
        case Kind::deviceLink: return S_ISLNK(info.st_mode) && fs::read_symlink(file) == "/dev/zero";
        case Kind::folder: return S_ISDIR(info.st_mode) && fs::is_empty(file);
        case Kind::oversized: return S_ISREG(info.st_mode) && info.st_size == (5 << 20);
    }
    return false;
}

// Something that is not a readable user file in place of every user file: the
// input method starts and types, leaves each as it is and says so once. What the
// engine itself would read and hang on or throw for is renamed aside, as it is.
class HostileUserFiles : public ::testing::TestWithParam<Kind> {};

TEST_P(HostileUserFiles, StartUpAndTypingProceed) {
    std::vector<std::string> log;
    SystemLog::setSink([&](const std::string& line) { log.push_back(line); });
    fs::path data;
    testing::ImeHarness ime([&](const fs::path& home) {
        data = home / "Library" / "Sivo";
        for (const char* name : kUserFiles) put(GetParam(), data / name);
    });
    ime.type("nihao");
    ime.key(49, " ");
    ime.loop.runUntilIdle();
    SystemLog::setSink(nullptr);
    EXPECT_EQ(ime.document->text(), "你好");
    for (const char* name : kUserFiles) {
        const bool engineReads = std::string_view(name).starts_with("Rime/") && GetParam() != Kind::oversized;
        fs::path kept = data / name;
        if (engineReads) kept += ".refused";
        EXPECT_TRUE(unchanged(GetParam(), kept)) << name;
        const auto lines = std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find((data / name).string()) != std::string::npos;
        });
        // Each is mentioned once at most (a file nothing needed is not read at all);
        // the engine's files are read at every start.
        EXPECT_LE(lines, 1) << name;
        if (std::string_view(name).starts_with("Rime/")) {
            EXPECT_EQ(lines, 1) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileUserFiles,
                         ::testing::Values(Kind::fifo, Kind::deviceLink, Kind::folder, Kind::oversized));

// After a session (seeding, typing, learning the user's choices, a reload) every
// folder in the data folder is 0700 and every file 0600, the engine's own included;
// a data folder that was open to others is closed. The reload also completes a seed
// that lost files.
TEST(DataFolder, EverythingInItIsPrivate) {
    testing::ImeHarness ime([](const fs::path& home) {
        fs::create_directories(home / "Library" / "Sivo");
        fs::permissions(home / "Library" / "Sivo", fs::perms(0755));
    });
    const fs::path data = ime.home.path() / "Library" / "Sivo";
    ime.type("nihao");
    ime.key(49, " ");
    ime.type("shi");
    ime.key(18, "1");

    fs::remove(data / "Rime" / "essay.txt");
    fs::remove(data / "Rime" / ".sivo-seeded");
    EngineHost::shared().refreshEngineData();
    testing::ImeHarness::waitForDeployment();
    ime.loop.advance(1);
    testing::ImeHarness::waitForDeployment();
    EXPECT_TRUE(fs::exists(data / "Rime" / "essay.txt"));
    ime.type("nihao");
    ime.key(49, " ");
    EXPECT_EQ(ime.document->text().substr(0, 6), "你好");

    std::size_t files = 0;
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms(0700));
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const auto status = fs::symlink_status(entry.path());
        if (status.type() == fs::file_type::symlink) continue;
        const auto mode = status.permissions() & fs::perms::all;
        if (status.type() == fs::file_type::directory) {
            EXPECT_EQ(mode, fs::perms(0700)) << entry.path();
        } else {
            ++files;
            EXPECT_EQ(mode, fs::perms(0600)) << entry.path();
        }
    }
    EXPECT_GT(files, 10u);
}

}  // namespace
}  // namespace sivo
