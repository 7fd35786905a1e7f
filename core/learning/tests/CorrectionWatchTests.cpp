#include <gtest/gtest.h>

#include <string>

#include "core/learning/CorrectionWatch.h"

namespace sivo {
namespace {

CorrectionWatch makeWatch(std::int64_t insertLocation = 100, std::string pre = "前文", std::string post = "后文") {
    return CorrectionWatch("我们用万象输入", "我们用万向输入", insertLocation, std::move(pre), std::move(post),
                           /*startedAt=*/1000.0, /*window=*/90.0);
}

TEST(CorrectionWatchTest, CreationKeepsFieldsAndStartsIdle) {
    auto watch = makeWatch();
    EXPECT_EQ(watch.original(), "我们用万象输入");
    EXPECT_EQ(watch.rawTranscript(), "我们用万向输入");
    EXPECT_EQ(watch.insertLocation(), 100);
    EXPECT_EQ(watch.preContext(), "前文");
    EXPECT_EQ(watch.postContext(), "后文");
    EXPECT_EQ(watch.startedAt(), 1000.0);
    EXPECT_EQ(watch.window(), 90.0);
    EXPECT_FALSE(watch.hadActivity());
    EXPECT_FALSE(watch.lastActivityAt());
    EXPECT_TRUE(watch.typedCommits().empty());
}

TEST(CorrectionWatchTest, KeyActivityCountsUpToTheEndOfTheWindowInclusive) {
    auto watch = makeWatch();
    EXPECT_TRUE(watch.noteKeyActivity(1090.0));
    EXPECT_EQ(watch.lastActivityAt(), 1090.0);
    EXPECT_TRUE(watch.hadActivity());

    EXPECT_FALSE(watch.noteKeyActivity(1090.001));
    EXPECT_EQ(watch.lastActivityAt(), 1090.0) << "a late key leaves the last activity as it was";
}

TEST(CorrectionWatchTest, LateTypedCommitChangesNothing) {
    auto watch = makeWatch();
    EXPECT_FALSE(watch.noteTypedCommit({"字", "zi"}, 1200.0));
    EXPECT_FALSE(watch.hadActivity());
    EXPECT_TRUE(watch.typedCommits().empty());
}

TEST(CorrectionWatchTest, TypedCommitsStopAtThirtyTwoButStillCountAsActivity) {
    auto watch = makeWatch();
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(watch.noteTypedCommit({"字" + std::to_string(i), "zi"}, 1001.0 + i));
    }
    EXPECT_TRUE(watch.noteTypedCommit({"多", "duo"}, 1050.0));
    EXPECT_TRUE(watch.noteTypedCommit({"更多", "gengduo"}, 1060.0));
    EXPECT_EQ(watch.lastActivityAt(), 1060.0);
    ASSERT_EQ(watch.typedCommits().size(), 32u);
    EXPECT_EQ(watch.typedCommits().front(), (TypedCommit{"字0", "zi"}));
    EXPECT_EQ(watch.typedCommits().back(), (TypedCommit{"字31", "zi"}));
}

TEST(CorrectionWatchTest, ReadWindowCountsUtf16AndKeepsItsLengthWhenClamped) {
    struct Case {
        const char* name;
        std::int64_t insertLocation;
        std::string pre;
        std::string post;
        std::int64_t slack;
        CorrectionWatch::ReadWindow expected;
    };
    const std::string pre32(32, 'p');
    const Case cases[] = {
        // 7 characters of original, "前文" and "后文" are 2 units each.
        {"inside the document", 100, "前文", "后文", 64, {98, 2 + 7 + 2 + 64}},
        {"clamped at the start", 10, pre32, "", 64, {0, 32 + 7 + 64}},
        {"no context", 0, "", "", 0, {0, 7}},
        // An emoji outside the BMP is two UTF-16 units.
        {"surrogate pairs", 50, "😀", "😀😀", 1, {48, 2 + 7 + 4 + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeWatch(c.insertLocation, c.pre, c.post).readWindow(c.slack), c.expected);
    }
}

}  // namespace
}  // namespace sivo
