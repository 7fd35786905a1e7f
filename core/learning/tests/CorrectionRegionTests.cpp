#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/learning/CorrectionRegion.h"

namespace sivo {
namespace {

// "é" composed and decomposed; canonically equivalent.
const std::string kComposed = "caf\u00e9";
const std::string kDecomposed = "cafe\u0301";

TEST(CorrectionRegionTest, LocateCutsBetweenFirstPreAndLastPost) {
    struct Case {
        const char* name;
        std::string readBack;
        std::string pre;
        std::string post;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"both contexts empty", "整段文字", "", "", "整段文字"},
        {"between the contexts", "前文我们用万象输入后文", "前文", "后文", "我们用万象输入"},
        {"pre only", "前文改过的字", "前文", "", "改过的字"},
        {"post only", "改过的字后文还有", "", "后文", "改过的字"},
        {"pre missing though post present", "我们用万象输入后文", "前文", "后文", std::nullopt},
        {"post missing", "前文我们用万象输入", "前文", "后文", std::nullopt},
        {"last occurrence of post", "PREx POST y POST", "PRE", "POST", "x POST y "},
        {"first occurrence of pre", "AB1AB2", "AB", "", "1AB2"},
        {"post searched only after pre", "POST PRE text", "PRE", "POST", std::nullopt},
        {"pre directly followed by post", "前文后文", "前文", "后文", ""},
        {"empty read-back", "", "前文", "", std::nullopt},
        {"canonically equivalent pre", kDecomposed + " 改了", kComposed, "", " 改了"},
        {"canonically equivalent post", "改了 " + kComposed, "", kDecomposed, "改了 "},
        {"case-sensitive", "Pre text", "pre", "", std::nullopt},
        {"diacritic-sensitive", "cafe text", kComposed, "", std::nullopt},
        // "e" is not a whole character of "é", so it does not anchor there.
        {"matches whole characters only", kDecomposed + "xe!", "e", "", "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectionRegion::locate(c.readBack, c.pre, c.post), c.expected);
    }
}

TEST(CorrectionRegionTest, IsMeaningfulEditRejectsNonEdits) {
    struct Case {
        const char* name;
        std::string original;
        std::string corrected;
        bool expected;
    };
    const std::string ten = "一二三四五六七八九十";
    const Case cases[] = {
        {"empty original", "", "abc", false},
        {"everything deleted", "abc", "", false},
        {"unchanged", "万象", "万象", false},
        {"unchanged up to canonical equivalence", kComposed, kDecomposed, false},
        {"only appended", "ab", "abc", false},
        {"only prepended", "ab", "cab", false},
        {"appended after an equivalent form", kComposed, kDecomposed + "!", false},
        {"changed inside", "ab", "aXb", true},
        {"replaced", "万向", "万象", true},
        {"3n + 200 characters still pass", ten, std::string(230, 'x'), true},
        {"3n + 201 characters are overlong", ten, std::string(231, 'x'), false},
        // Characters, not bytes or code units: 230 Han characters pass.
        {"counted in characters", ten,
         [] {
             std::string s;
             for (int i = 0; i < 230; ++i) s += "字";
             return s;
         }(),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectionRegion::isMeaningfulEdit(c.original, c.corrected), c.expected);
    }
}

TEST(CorrectionRegionTest, EmptyRegionBetweenContextsIsNoEdit) {
    auto region = CorrectionRegion::locate("前文后文", "前文", "后文");
    ASSERT_TRUE(region);
    EXPECT_FALSE(CorrectionRegion::isMeaningfulEdit("万象", *region));
}

}  // namespace
}  // namespace sivo
