#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/meeting/MeetingMinutesDocument.h"

namespace sivo {
namespace {

using Items = std::vector<std::string>;
using Section = MeetingMinutesDocument::Section;

const std::string kWeekly = "# 周会\n\n## 结论与决定\n- 上线\n\n## 待办\n无";

TEST(MeetingMinutesDocumentTest, WeeklyMinutesWithNoActionItems) {
    MeetingMinutesDocument document(kWeekly);
    EXPECT_EQ(document.rawMarkdown(), kWeekly);
    EXPECT_EQ(document.title(), "周会");
    EXPECT_EQ(document.preamble(), "");
    EXPECT_EQ(document.sections(), (std::vector<Section>{{"结论与决定", "- 上线"}, {"待办", "无"}}));
    EXPECT_EQ(document.conclusionItems(), Items{"上线"});
    EXPECT_TRUE(document.actionItems().empty());
    EXPECT_FALSE(document.hasActionItems());
    EXPECT_EQ(document.plainText(), "周会\n\n结论与决定\n- 上线\n待办\n无");
}

TEST(MeetingMinutesDocumentTest, CrLfReadsLikeLf) {
    std::string crlf;
    for (char c : kWeekly) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    MeetingMinutesDocument withCrLf(crlf);
    MeetingMinutesDocument withLf(kWeekly);
    EXPECT_EQ(withCrLf.rawMarkdown(), crlf) << "the raw text stays as received";
    EXPECT_EQ(withCrLf.title(), withLf.title());
    EXPECT_EQ(withCrLf.preamble(), withLf.preamble());
    EXPECT_EQ(withCrLf.sections(), withLf.sections());
    EXPECT_EQ(withCrLf.plainText(), withLf.plainText());
    EXPECT_EQ(withCrLf.conclusionItems(), withLf.conclusionItems());
    EXPECT_EQ(withCrLf.actionItems(), withLf.actionItems());
}

TEST(MeetingMinutesDocumentTest, FullMinutes) {
    MeetingMinutesDocument document(
        "会前说明\n"
        "# \t \n"
        "# 预算评审会\n"
        "  由财务主持  \n"
        "# 不是标题\n"
        "## 结论与决定\n"
        "1. 预算通过\n"
        "2、下周上线\n"
        "\n"
        "## 讨论要点\n"
        "### 细节\n"
        "正文\n"
        "## \n"
        "空标题的节\n"
        "## 待办\n"
        "- 张三：整理报价\n"
        "* 无\n"
        "+ 李四 跟进\n"
        "• 王五确认\n"
        "\n");
    EXPECT_EQ(document.title(), "预算评审会") << "a blank \"# \" line is dropped, a later one gives the title";
    EXPECT_EQ(document.preamble(), "会前说明\n  由财务主持  \n# 不是标题");
    EXPECT_EQ(document.sections(), (std::vector<Section>{
                                       {"结论与决定", "1. 预算通过\n2、下周上线"},
                                       {"讨论要点", "### 细节\n正文"},
                                       {"", "空标题的节"},
                                       {"待办", "- 张三：整理报价\n* 无\n+ 李四 跟进\n• 王五确认"},
                                   }));
    EXPECT_EQ(document.conclusionItems(), (Items{"预算通过", "下周上线"}));
    EXPECT_EQ(document.actionItems(), (Items{"张三：整理报价", "李四 跟进", "王五确认"}));
    EXPECT_TRUE(document.hasActionItems());
    EXPECT_EQ(document.plainText(),
              "预算评审会\n会前说明\n  由财务主持  \n# 不是标题\n结论与决定\n1. 预算通过\n2、下周上线\n讨论要点\n### "
              "细节\n正文\n\n空标题的节\n待办\n- 张三：整理报价\n* 无\n+ 李四 跟进\n• 王五确认");
}

TEST(MeetingMinutesDocumentTest, NoActionWordsAreFilteredFromActionItemsOnly) {
    MeetingMinutesDocument document(
        "## 结论\n无明确结论\n\n无\n## 决定\n- 不会被取\n## 行动项\n- 无。\n* 暂无 待办\n1. 没有！\n- 无需处理\n"
        "无明确待办\n\n（无）\n- 暂无\n## 待办\n- 第二个待办节不取");
    EXPECT_EQ(document.conclusionItems(), (Items{"无明确结论", "无"})) << "conclusions are not filtered";
    EXPECT_EQ(document.actionItems(), Items{"无需处理"});
}

TEST(MeetingMinutesDocumentTest, ListItemsAndParagraphs) {
    struct Case {
        const char* name;
        std::string body;
        Items expected;
    };
    const Case cases[] = {
        {"number with a full-width enumeration comma", "2、确认预算", {"确认预算"}},
        {"number with full stop and space", "10. 确认预算", {"确认预算"}},
        {"number with full stop and no space", "10.确认预算", {"10.确认预算"}},
        {"number with a closing parenthesis", "1) 确认预算", {"1) 确认预算"}},
        {"other numerals",
         "①、确认\n٣. 预算\n三、汉字数字\n甲、不是数字",
         {"确认", "预算", "汉字数字", "甲、不是数字"}},
        {"paragraphs join with a space", "第一行\n第二行\n\n第三行", {"第一行 第二行", "第三行"}},
        {"plain line after a list line starts a new item", "- 列表\n续行\n再续", {"列表", "续行 再续"}},
        {"indented lines are trimmed", "  \t- 缩进  \n\t 段落 \t", {"缩进", "段落"}},
        {"a lone marker is plain text", "- \n-  x", {"-", "x"}},
        {"marker without a space is plain", "-x\n*y", {"-x *y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingMinutesDocument document("## 结论\n" + c.body);
        EXPECT_EQ(document.conclusionItems(), c.expected);
    }
}

TEST(MeetingMinutesDocumentTest, TextWithoutHeadings) {
    MeetingMinutesDocument document("\n\n  只有正文\n第二行  \n\n");
    EXPECT_FALSE(document.title());
    EXPECT_EQ(document.preamble(), "只有正文\n第二行");
    EXPECT_TRUE(document.sections().empty());
    EXPECT_EQ(document.plainText(), "只有正文\n第二行");
    EXPECT_TRUE(document.conclusionItems().empty());
    EXPECT_FALSE(document.hasActionItems());

    MeetingMinutesDocument empty("");
    EXPECT_FALSE(empty.title());
    EXPECT_EQ(empty.plainText(), "");
    EXPECT_TRUE(empty.sections().empty());
}

TEST(MeetingMinutesDocumentTest, TitleOnlyAppearsOnceAndHashesNeedASpace) {
    MeetingMinutesDocument document("#标题\n# 真标题\n##无空格\n## 节\n# 节内一级标题\n#### 四级");
    EXPECT_EQ(document.title(), "真标题");
    EXPECT_EQ(document.preamble(), "#标题\n##无空格");
    EXPECT_EQ(document.sections(), (std::vector<Section>{{"节", "# 节内一级标题\n#### 四级"}}));
}

}  // namespace
}  // namespace sivo
