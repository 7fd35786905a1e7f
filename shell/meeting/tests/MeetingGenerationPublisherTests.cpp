// Publishing a result as a new numbered generation: numbering, the manifest, what
// is removed, what survives a failure, and the result hash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingGenerationPublisher.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

constexpr uid_t kNobody = 65534;

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.path() / "2026-03-01 093000-abcdef12";
        testing::makeFolders(folder_);
    }

    MeetingManifest manifest(std::optional<std::int64_t> active, bool withAttempt = true) const {
        std::optional<MeetingProcessingAttempt> attempt;
        if (withAttempt) {
            attempt = MeetingProcessingAttempt{};
            attempt->id = Uuid::random();
            attempt->phase = MeetingProcessingPhase::publishing;
            attempt->cloudJobID = "mj-1";
            attempt->error = "上次的错误";
        }
        return MeetingManifest(Uuid::random(), MeetingCaptureSelection::microphone, SystemTime{}, SystemTime{}, 1000,
                               {}, attempt, active, {}, false);
    }

    fs::path generations() const { return folder_ / "generations"; }

    std::vector<std::string> generationNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(generations(), error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempFolder temp_;
    fs::path folder_;
};

TEST_F(PublisherTest, FirstPublishCreatesGenerationOne) {
    auto m = manifest(std::nullopt);
    auto published = MeetingGenerationPublisher::publish("逐字稿", "纪要", m, folder_);
    ASSERT_TRUE(published.ok()) << published.error().message;
    EXPECT_EQ(published->number, 1);
    EXPECT_EQ(published->transcriptURL, generations() / "000001" / "逐字稿.md");
    EXPECT_EQ(published->noteURL, generations() / "000001" / "纪要.md");
    EXPECT_EQ(readFile(published->transcriptURL), "逐字稿");
    EXPECT_EQ(readFile(published->noteURL), "纪要");
    EXPECT_EQ(published->resultSHA256, MeetingGenerationPublisher::resultHash("逐字稿", "纪要"));

    EXPECT_EQ(m.activeGeneration, 1);
    EXPECT_EQ(m.processing->publishedGeneration, 1);
    EXPECT_FALSE(m.processing->error);
    EXPECT_EQ(m.processing->phase, MeetingProcessingPhase::publishing);  // the caller's business
    EXPECT_EQ(m.processing->cloudJobID, "mj-1");
    auto stored = MeetingManifestStore::load(folder_);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, m);
    EXPECT_EQ(generationNames(), std::vector<std::string>{"000001"});
}

TEST_F(PublisherTest, Numbering) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::optional<std::int64_t> active;
        std::int64_t expected;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases{
        {"the active one is removed, the others stay",
         {"000001", "000002", "000004"},
         2,
         5,
         {"000001", "000004", "000005"}},
        {"the active number counts when its folder is gone", {}, 7, 8, {"000008"}},
        {"staging leftovers and other names are not numbers",
         {".staging-0b5e2f0a-3c1d-4e7f-9a2b-1c2d3e4f5a6b", "3a", "notes"},
         std::nullopt,
         1,
         {".staging-0b5e2f0a-3c1d-4e7f-9a2b-1c2d3e4f5a6b", "000001", "3a", "notes"}},
        {"signed and unpadded names count", {"+3", "-9", "12"}, std::nullopt, 13, {"+3", "-9", "000013", "12"}},
        {"seven digits widen the name", {"999999"}, 999999, 1000000, {"1000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(generations(), ignored);
        for (const auto& name : c.existing) testing::makeFolders(generations() / name);
        auto m = manifest(c.active);
        auto published = MeetingGenerationPublisher::publish("t", "n", m, folder_);
        ASSERT_TRUE(published.ok()) << published.error().message;
        EXPECT_EQ(published->number, c.expected);
        EXPECT_EQ(m.activeGeneration, c.expected);
        EXPECT_EQ(generationNames(), c.after);
    }
}

TEST_F(PublisherTest, WithoutAnAttemptOnlyTheActiveGenerationChanges) {
    auto m = manifest(std::nullopt, false);
    const auto before = m;
    ASSERT_TRUE(MeetingGenerationPublisher::publish("t", "n", m, folder_).ok());
    EXPECT_EQ(m.activeGeneration, 1);
    m.activeGeneration.reset();
    EXPECT_EQ(m, before);
}

// A number that cannot grow any further fails the publish before anything is made.
TEST_F(PublisherTest, NumbersThatWouldOverflowFailThePublish) {
    for (bool byFolder : {true, false}) {
        SCOPED_TRACE(byFolder ? "largest folder" : "active generation");
        std::error_code ignored;
        fs::remove_all(generations(), ignored);
        if (byFolder) testing::makeFolders(generations() / "9223372036854775807");
        auto m = manifest(byFolder ? std::optional<std::int64_t>(3) : INT64_MAX);
        ASSERT_TRUE(MeetingManifestStore::save(m, folder_).ok());
        auto published = MeetingGenerationPublisher::publish("t", "n", m, folder_);
        EXPECT_FALSE(published.ok());
        EXPECT_EQ(generationNames(),
                  byFolder ? std::vector<std::string>{"9223372036854775807"} : std::vector<std::string>{});
        EXPECT_EQ(MeetingManifestStore::load(folder_)->activeGeneration, m.activeGeneration);
    }
    // Past 64 bits a name is no number at all.
    EXPECT_EQ(MeetingGenerationPublisher::generationNumber("9223372036854775808"), std::nullopt);
    EXPECT_EQ(MeetingGenerationPublisher::generationNumber("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(MeetingGenerationPublisher::generationNumber("+"), std::nullopt);
    EXPECT_EQ(MeetingGenerationPublisher::generationNumber(""), std::nullopt);
}

TEST_F(PublisherTest, AFailedManifestWriteLeavesThePreviousGeneration) {
    auto m = manifest(1);
    ASSERT_TRUE(MeetingManifestStore::save(m, folder_).ok());
    testing::writeFile(generations() / "000001" / "纪要.md", "旧纪要");
    // The meeting folder is read-only, generations writable. Permissions do not
    // bind root, so root publishes as nobody.
    const bool root = ::geteuid() == 0;
    if (root) {
        for (const auto& entry : fs::recursive_directory_iterator(temp_.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(temp_.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(folder_.c_str(), 0500), 0);
    if (root) {
        ASSERT_EQ(::seteuid(kNobody), 0);
    }
    auto published = MeetingGenerationPublisher::publish("t", "n", m, folder_);
    ASSERT_EQ(root ? ::seteuid(0) : 0, 0);
    ::chmod(folder_.c_str(), 0700);
    EXPECT_FALSE(published.ok());
    EXPECT_EQ(m.activeGeneration, 1);
    EXPECT_EQ(generationNames(), std::vector<std::string>{"000001"});
    EXPECT_EQ(readFile(generations() / "000001" / "纪要.md"), "旧纪要");
    EXPECT_EQ(MeetingManifestStore::load(folder_)->activeGeneration, 1);
}

// The other program may have deleted the meeting: publishing must not bring
// the folder back.
TEST_F(PublisherTest, AMeetingFolderThatIsGoneStaysGone) {
    auto m = manifest(std::nullopt);
    fs::remove_all(folder_);
    EXPECT_FALSE(MeetingGenerationPublisher::publish("t", "n", m, folder_).ok());
    EXPECT_FALSE(fs::exists(folder_));
}

// The rename into place never replaces what is there, not even an empty folder
// (a publish of the other program that picked the same number).
TEST_F(PublisherTest, TheMoveIntoPlaceNeverReplaces) {
    testing::writeFile(generations() / ".staging-x" / "纪要.md", "新");
    testing::makeFolders(generations() / "000003");
    auto moved = MeetingGenerationPublisher::moveIntoPlace(generations() / ".staging-x", generations() / "000003");
    EXPECT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EEXIST);
    EXPECT_TRUE(fs::is_empty(generations() / "000003"));
    EXPECT_TRUE(MeetingGenerationPublisher::moveIntoPlace(generations() / ".staging-x", generations() / "000004").ok());
    EXPECT_EQ(readFile(generations() / "000004" / "纪要.md"), "新");
}

TEST(MeetingGenerationPublisherHash, SeparatesTheTwoTexts) {
    EXPECT_EQ(MeetingGenerationPublisher::resultHash("", ""),
              "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
    EXPECT_NE(MeetingGenerationPublisher::resultHash("a", ""), MeetingGenerationPublisher::resultHash("", "a"));
    EXPECT_EQ(MeetingGenerationPublisher::resultHash("a", "").size(), 64u);
}

}  // namespace
}  // namespace sivo
