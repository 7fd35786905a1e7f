#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;

std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(int(i * 7 % 65536) - 32768);
    return samples;
}

TEST(AudioFile, WritesAndReadsSixteenBitPCMInTheContainerOfTheExtension) {
    TempFolder folder;
    struct Case {
        fs::path path;
        fs::path containerOf;
        const char* magic;
        int channels;
    };
    const Case cases[] = {
        {folder.path() / "a.caf", {}, "caff", 1},
        {folder.path() / "b.WAV", {}, "RIFF", 2},
        // A temporary name writes the container of the file it stands for.
        {folder.path() / ".c.caf.1.tmp", folder.path() / "c.caf", "caff", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const auto samples = ramp(4801 * c.channels);
        auto file = AudioFile::createForWriting(c.path, {44100, c.channels, false}, c.containerOf);
        ASSERT_TRUE(file) << file.error().message;
        ASSERT_TRUE(file->write(samples.data(), 4000));
        ASSERT_TRUE(file->write(samples.data() + 4000 * c.channels, 801));
        EXPECT_EQ(file->length(), 4801);
        ASSERT_TRUE(file->close());
        EXPECT_FALSE(file->write(samples.data(), 1));
        EXPECT_EQ(readFile(c.path).substr(0, 4), c.magic);

        auto back = AudioFile::openForReading(c.path);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->sampleRate(), 44100);
        EXPECT_EQ(back->channels(), c.channels);
        ASSERT_EQ(back->length(), 4801);
        std::vector<std::int16_t> read(samples.size() + 10);
        EXPECT_EQ(*back->read(read.data(), 5000), 4801);
        EXPECT_EQ(*back->read(read.data(), 5000), 0);
        read.resize(samples.size());
        EXPECT_EQ(read, samples);
    }
}

TEST(AudioFile, RefusesUnknownContainersAndUnreadableFiles) {
    TempFolder folder;
    EXPECT_FALSE(AudioFile::createForWriting(folder.path() / "a.mp3", {}));
    EXPECT_FALSE(AudioFile::createForWriting(folder.path() / "a.caf", {0, 1, false}));
    EXPECT_FALSE(AudioFile::createForWriting(folder.path() / "absent" / "a.caf", {}));
    testing::writeFile(folder.path() / "noise.caf", "not audio at all");
    auto noise = AudioFile::openForReading(folder.path() / "noise.caf");
    ASSERT_FALSE(noise);
    EXPECT_NE(noise.error().message.find("noise.caf"), std::string::npos);
}

TEST(AudioFile, AWriterKilledMidwayLeavesAReadableFile) {
    TempFolder folder;
    const fs::path path = folder.path() / "microphone.caf";
    const auto samples = ramp(48000);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto file = AudioFile::createForWriting(path, {48000, 1, true});
        if (!file) ::_exit(2);
        for (int i = 0; i < 10; ++i) {
            if (!file->write(samples.data() + i * 4800, 4800)) ::_exit(3);
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    auto file = AudioFile::openForReading(path);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(file->length(), 48000);
    std::vector<std::int16_t> read(48000);
    EXPECT_EQ(*file->read(read.data(), 48000), 48000);
    EXPECT_EQ(read, samples);
}

}  // namespace
}  // namespace sivo
