// AtomicFile under SIGKILL: a child process replaces one file over and over and is
// killed at a random moment; the file must always be one version whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "testing/doubles/TempFolder.h"

namespace fs = std::filesystem;
using sivo::AtomicFile;
using sivo::testing::TempFolder;

namespace {

constexpr int kKills = 300;
constexpr mode_t kMode = 0600;

// Two versions large enough that a write takes several system calls' time, each
// recognisable from its first byte on.
std::string version(char fill, std::size_t size) {
    std::string bytes = std::string("version ") + fill + "\n";
    bytes.resize(size, fill);
    return bytes;
}

// A writer killed between naming its temporary and the rename leaves
// ".<name>.<pid>.<12 letters or digits>", which the next write removes.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (!entry.starts_with(prefix)) return false;
    const std::string rest = entry.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || rest.size() - dot - 1 != 12) return false;
    for (std::size_t i = 0; i < dot; ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    for (char c : rest.substr(dot + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

TEST(AtomicFileCrash, KilledWritersLeaveOneWholeVersion) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const fs::path file = folder.path() / "meeting.json";
    const std::vector<std::string> versions = {version('a', 256 << 10), version('b', 192 << 10)};
    ASSERT_FALSE(AtomicFile::write(file, versions[0], kMode));

    std::mt19937 random(20261212);  // fixed, so the delays repeat; the kill points still vary
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    int killedMidWrite = 0;
    std::set<std::string> seenLeftovers;
    int partialReads = 0;
    const auto started = std::chrono::steady_clock::now();

    for (int kill = 0; kill < kKills; ++kill) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::size_t i = static_cast<std::size_t>(kill);; ++i)
                if (AtomicFile::write(file, versions[i % 2], kMode)) ::_exit(3);
        }
        // Readers meanwhile see one version or the other, never a mix.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayMicroseconds(random));
        while (std::chrono::steady_clock::now() < until) {
            auto seen = AtomicFile::read(file);
            if (!seen || (*seen != versions[0] && *seen != versions[1])) ++partialReads;
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed on its own: " << status;

        auto after = AtomicFile::read(file);
        ASSERT_TRUE(after.has_value()) << "kill " << kill << " lost the file";
        ASSERT_TRUE(*after == versions[0] || *after == versions[1])
            << "kill " << kill << " left " << after->size() << " bytes that are neither version";
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, kMode) << "kill " << kill;

        // What may be left is dead writers' temporaries, nothing else; they stay
        // until a later write sweeps them.
        std::set<std::string> leftovers;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name == file.filename()) continue;
            EXPECT_TRUE(isTemporaryOf(name, file.filename().string())) << "stray file " << name;
            leftovers.insert(name);
        }
        for (const auto& name : leftovers)
            if (!seenLeftovers.contains(name)) ++killedMidWrite;
        seenLeftovers.insert(leftovers.begin(), leftovers.end());
    }
    EXPECT_EQ(partialReads, 0);

    // A write that completes leaves nothing behind, and sweeps the dead writers' leftovers.
    ASSERT_FALSE(AtomicFile::write(file, versions[1], kMode));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"meeting.json"});

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "AtomicFile crash run: %d kills in %.1f s; file always whole; a temporary file was left by %d kills "
        "(between naming and rename), all swept by later writes\n",
        kKills, seconds, killedMidWrite);
}

}  // namespace
