#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/base/TemporarySibling.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using sivo::TemporarySibling;
using sivo::testing::readFile;
using sivo::testing::TempFolder;
using sivo::testing::writeFile;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(TemporarySibling, TheTargetChangesOnlyOnCommit) {
    TempFolder folder;
    const fs::path target = folder.path() / "stem.m4a";
    writeFile(target, "old");
    {
        TemporarySibling staged(target);
        EXPECT_EQ(staged.path().parent_path(), folder.path());
        EXPECT_TRUE(staged.path().filename().string().starts_with(".stem.m4a." + std::to_string(::getpid()) + "."));
        writeFile(staged.path(), "half");
        EXPECT_EQ(readFile(target), "old");
    }
    // Dropped uncommitted: gone, the target untouched.
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"stem.m4a"});

    TemporarySibling staged(target);
    writeFile(staged.path(), "whole");
    EXPECT_FALSE(staged.commit());
    EXPECT_EQ(readFile(target), "whole");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"stem.m4a"});

    // Nothing written: the commit fails and the target stays.
    TemporarySibling empty(target);
    EXPECT_TRUE(empty.commit());
    EXPECT_EQ(readFile(target), "whole");
}

TEST(TemporarySibling, SweepsOnlyTheDeadWritersOfItsTarget) {
    TempFolder folder;
    const std::string dead = ".a.caf.999999999.abcdefABCDEF";
    const std::string live = ".a.caf." + std::to_string(::getpid()) + ".abcdefABCDEF";
    const std::string other = ".b.caf.999999999.abcdefABCDEF";
    for (const auto& name : {dead, live, other}) writeFile(folder.path() / name, "left");
    TemporarySibling staged(folder.path() / "a.caf");
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{live, other}));
}

}  // namespace
