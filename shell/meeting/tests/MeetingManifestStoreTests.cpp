// The meeting folder's names and the manifest file on disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

SystemTime at(std::string_view iso) { return *dates::parseISO8601(iso); }

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

MeetingManifest manifest() {
    MeetingProcessingAttempt attempt;
    attempt.id = *Uuid::parse("fedcba98-7654-4321-8fed-cba987654321");
    attempt.phase = MeetingProcessingPhase::uploading;
    attempt.cloudJobID = "jobs/2026/03";
    return MeetingManifest(*Uuid::parse("1a2b3c4d-0000-4000-8000-000000000001"),
                           MeetingCaptureSelection::microphoneAndSystemAudio, at("2026-03-01T01:30:00Z"),
                           at("2026-03-01T02:00:00Z"), 1'800'000, {}, attempt, std::nullopt,
                           {{MeetingAudioSource::microphone, 0}}, false);
}

TEST(MeetingFolderLayout, NamesFoldersByLocalStartTimeAndIdPrefix) {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    const Uuid id = *Uuid::parse("1A2B3C4D-9999-4000-8000-000000000001");
    EXPECT_EQ(MeetingFolderLayout::folderName(at("2026-03-01T01:30:00Z"), id), "2026-03-01 093000-1a2b3c4d");
    EXPECT_EQ(MeetingFolderLayout::parseFolderDate("2026-03-01 093000"), at("2026-03-01T01:30:00Z"));
    EXPECT_EQ(MeetingFolderLayout::parseFolderDate("2026-03-01 0930"), std::nullopt);

    const fs::path folder = "/m/2026-03-01 093000-1a2b3c4d";
    EXPECT_EQ(MeetingFolderLayout::workFolder(folder, *Uuid::parse("FEDCBA98-7654-4321-8FED-CBA987654321")),
              folder / ".work" / "fedcba98-7654-4321-8fed-cba987654321");
    EXPECT_EQ(MeetingFolderLayout::generationFolder(folder, 2), folder / "generations" / "000002");
    EXPECT_EQ(MeetingFolderLayout::generationFolder(folder, 1234567), folder / "generations" / "1234567");
}

TEST(MeetingFolderLayout, RootIsUnderHomeAndEveryFolderMadeIsPrivate) {
    TempFolder home;
    ::setenv("HOME", home.path().c_str(), 1);
    const fs::path& root = MeetingFolderLayout::meetingsRoot();
    EXPECT_EQ(root, home.path() / "Library" / "Sivo" / "Meetings");
    EXPECT_FALSE(fs::exists(root));

    const fs::path work = MeetingFolderLayout::workFolder(root / "2026-03-01 093000-1a2b3c4d", Uuid::random());
    ::umask(0022);
    std::error_code error;
    ASSERT_TRUE(MeetingFolderLayout::createPrivateFolders(work, error)) << error.message();
    for (fs::path folder = work; folder != home.path(); folder = folder.parent_path()) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
}

TEST(MeetingManifestStore, SavesTheWholeManifestPrivatelyAndLoadsItBack) {
    TempFolder folder;
    ASSERT_TRUE(MeetingManifestStore::save(manifest(), folder.path()));
    const fs::path file = folder.path() / "meeting.json";
    EXPECT_EQ(modeOf(file), 0600u);
    const std::string text = readFile(file);
    // Pretty, sorted, whole-second UTC dates, slashes as they are.
    EXPECT_NE(text.find("\n  \"captureDiscontinuities\": [\n"), std::string::npos) << text;
    EXPECT_LT(text.find("\"durationMilliseconds\""), text.find("\"endedAt\""));
    EXPECT_NE(text.find("\"startedAt\": \"2026-03-01T01:30:00Z\""), std::string::npos);
    EXPECT_NE(text.find("\"cloudJobID\": \"jobs/2026/03\""), std::string::npos);

    auto loaded = MeetingManifestStore::load(folder.path());
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, manifest());
    EXPECT_EQ(fs::directory_iterator(folder.path())->path().filename(), "meeting.json");  // nothing else left
}

TEST(MeetingManifestStore, LoadFailsOnMissingFilesAndDatesInAnyOtherForm) {
    TempFolder folder;
    EXPECT_FALSE(MeetingManifestStore::load(folder.path()));

    ASSERT_TRUE(MeetingManifestStore::save(manifest(), folder.path()));
    const fs::path file = folder.path() / "meeting.json";
    std::string text = readFile(file);
    const std::string whole = "\"2026-03-01T02:00:00Z\"";
    for (const char* other : {"\"2026-03-01T02:00:00.250Z\"", "\"2026-03-01 02:00:00\"", "1772330400"}) {
        std::string changed = text;
        changed.replace(changed.find(whole), whole.size(), other);
        writeFile(file, changed);
        EXPECT_FALSE(MeetingManifestStore::load(folder.path())) << other;
    }
}

TEST(MeetingManifestStore, AFailedSaveLeavesThePreviousFileByteForByte) {
    TempFolder folder;
    ASSERT_TRUE(MeetingManifestStore::save(manifest(), folder.path()));
    const fs::path file = folder.path() / "meeting.json";
    const std::string before = readFile(file);

    MeetingManifest bigger = manifest();
    bigger.processing->error = std::string(8192, 'x');
    struct rlimit oldLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = oldLimit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto saved = MeetingManifestStore::save(bigger, folder.path());
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(file), before);
    EXPECT_FALSE(MeetingManifestStore::save(manifest(), folder.path() / "gone"));
}

}  // namespace
}  // namespace sivo
