#include <gtest/gtest.h>

#include "core/engineconfig/SuperTipsPrompt.h"

namespace sivo {
namespace {

struct Case {
    const char* input;
    const char* preedit;
    std::optional<std::string> tip;
};

TEST(SuperTipsPrompt, SplitsTheLastTipSegment) {
    const Case cases[] = {
        {"nihao〔提示：你好〕", "nihao", "你好"},
        {"a〔x〕b〔y: z〕c", "a〔x〕bc", "z"},
        {"ab〔cd", "ab〔cd", std::nullopt},
        {"ab〕cd〔", "ab〕cd〔", std::nullopt},
        {"〔：〕", "", std::nullopt},
        {"x〔tip〕", "x", "tip"},
        {"〔a：b：c〕", "", "b：c"},
        {"〔a:b：c〕", "", "c"},
        {"plain", "plain", std::nullopt},
        {"", "", std::nullopt},
        // the text around the segment is kept as it is
        {" a 〔t〕 b ", " a  b ", "t"},
        // spaces and tabs are trimmed from the tip, line breaks are not
        {"x〔k： \tv\t 〕", "x", "v"},
        {"x〔k：\nv\n〕", "x", "\nv\n"},
        {"x〔k： 　 〕", "x", std::nullopt},
        // the engine's reverse-lookup prompt
        {"`一丨〔笔画〕", "`一丨", "笔画"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto prompt = SuperTipsPrompt::extract(c.input);
        EXPECT_EQ(prompt.preedit, c.preedit);
        EXPECT_EQ(prompt.tip, c.tip);
    }
}

TEST(SuperTipsPrompt, ComparesBothFields) {
    EXPECT_EQ(SuperTipsPrompt::extract("a〔b〕"), (SuperTipsPrompt{"a", "b"}));
    EXPECT_NE(SuperTipsPrompt::extract("a〔b〕"), (SuperTipsPrompt{"a", std::nullopt}));
}

}  // namespace
}  // namespace sivo
