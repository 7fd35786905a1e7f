#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/meeting/MarkdownRenderer.h"

namespace sivo {
namespace {

// One line per block: kind and indent, marker, "~" for a tight gap, then the runs
// with their styles written back in Markdown-like marks.
std::string describe(const StyledRun& run) {
    std::string s = run.text;
    if (run.code) s = "`" + s + "`";
    if (run.strikethrough) s = "~~" + s + "~~";
    if (run.emphasis) s = "_" + s + "_";
    if (run.strong) s = "**" + s + "**";
    if (!run.link.empty()) s = "[" + s + "](" + run.link + ")";
    return s;
}

std::vector<std::string> describe(const StyledText& text) {
    std::vector<std::string> lines;
    for (const auto& b : text.blocks) {
        std::string line;
        switch (b.kind) {
            case StyledBlock::Kind::paragraph: line = "p"; break;
            case StyledBlock::Kind::heading: line = "h" + std::to_string(b.headingLevel) + "-"; break;
            case StyledBlock::Kind::codeBlock: line = "code"; break;
            case StyledBlock::Kind::tableRow:
                line = "row" + std::to_string(b.table) + (b.tableHeader ? "h" : "") + "-";
                break;
            case StyledBlock::Kind::thematicBreak: line = "hr"; break;
        }
        line += std::to_string(b.indent);
        if (!b.marker.empty()) line += " " + b.marker;
        if (b.gap == StyledBlock::Gap::tight) line += " ~";
        line += ":";
        for (const auto& r : b.runs) line += " " + describe(r);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> rendered(const std::string& markdown) {
    auto text = MarkdownRenderer::render(markdown);
    EXPECT_TRUE(text.has_value());
    return text ? describe(*text) : std::vector<std::string>{};
}

struct Case {
    const char* name;
    std::string markdown;
    std::vector<std::string> blocks;
};

TEST(MarkdownRendererTest, BlocksBecomeParagraphsWithIndentMarkersAndGaps) {
    const std::vector<Case> cases = {
        {"paragraphs apart", "第一段\n接着\n\n第二段", {"p0: 第一段 接着", "p0: 第二段"}},
        {"hard break", "一行  \n二行", {"p0: 一行\n二行"}},
        {"headings", "# 标题\n### 小节 *强调*", {"h1-0: 标题", "h3-0: 小节  _强调_"}},
        {"tight bullets", "- 甲\n- 乙\n  - 丙\n    - 丁", {"p1 •: 甲", "p1 • ~: 乙", "p2 ◦ ~: 丙", "p3 ▪ ~: 丁"}},
        {"loose list", "- 甲\n\n- 乙\n\n  续", {"p1 •: 甲", "p1 •: 乙", "p1: 续"}},
        {"ordered from 3 with parentheses", "3) 三\n4) 四", {"p1 3): 三", "p1 4) ~: 四"}},
        {"task list", "- [x] 已完成\n- [ ] 未完成", {"p1 ☑: 已完成", "p1 ☐ ~: 未完成"}},
        {"empty item keeps its marker", "1. 一\n2.\n3. 三", {"p1 1.: 一", "p1 2. ~:", "p1 3. ~: 三"}},
        {"item opening with a list", "- - 内", {"p1 •:", "p2 ◦ ~: 内"}},
        {"block quote", "> 引用\n>\n> > 更深", {"p1: 引用", "p2: 更深"}},
        {"quote in a list", "- 项\n  > 引", {"p1 •: 项", "p2: 引"}},
        {"fenced code", "```cpp\nint a;\n  b();\n```", {"code0: `int a;\n  b();`"}},
        {"indented code", "    x = 1\n    y = 2\n", {"code0: `x = 1\ny = 2`"}},
        {"thematic break", "上\n\n---\n\n下", {"p0: 上", "hr0:", "p0: 下"}},
        {"table",
         "| 名 | 值 |\n|---|:-:|\n| a | **b** |\n| c\\|d | |",
         {"row0h-0: 名 \t 值", "row0-0: a \t **b**", "row0-0: c|d \t"}},
        {"two tables", "|a|\n|-|\n|1|\n\n|b|\n|-|\n|2|", {"row0h-0: a", "row0-0: 1", "row1h-0: b", "row1-0: 2"}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rendered(c.markdown), c.blocks);
    }
}

TEST(MarkdownRendererTest, InlinesCarryTheirStyles) {
    const std::vector<Case> cases = {
        {"emphasis and strong", "*斜* **粗** ***两者*** _x_ __y__", {"p0: _斜_   **粗**   **_两者_**   _x_   **y**"}},
        {"inline code keeps its text", "用 `a*b*` 算", {"p0: 用  `a*b*`  算"}},
        {"strikethrough", "~~删~~ 留", {"p0: ~~删~~  留"}},
        {"nested styles", "**粗 *斜 ~~删~~* 粗**", {"p0: **粗 ** **_斜 _** **_~~删~~_** ** 粗**"}},
        {"escapes", "\\*不是强调\\*", {"p0: *不是强调*"}},
        {"entities", "a &amp; b &lt;c&gt;", {"p0: a & b <c>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rendered(c.markdown), c.blocks);
    }
}

TEST(MarkdownRendererTest, OnlyHttpLinksKeepATargetAndNothingActsOnItsOwn) {
    const std::vector<Case> cases = {
        {"inline link", "见[文档](https://example.com/a?b=1#c)", {"p0: 见 [文档](https://example.com/a?b=1#c)"}},
        {"styled link text",
         "[**粗**链接](http://example.com)",
         {"p0: [**粗**](http://example.com) [链接](http://example.com)"}},
        {"autolink in angle brackets", "<https://example.com>", {"p0: [https://example.com](https://example.com)"}},
        {"bare autolink", "访问 www.example.com 吧", {"p0: 访问  [www.example.com](http://www.example.com)  吧"}},
        {"javascript", "[点](javascript:alert(1))", {"p0: 点"}},
        {"file", "[文件](file:///etc/passwd)", {"p0: 文件"}},
        {"custom scheme", "[开](sivo://x) [信](mailto:a@b.c) <mailto:a@b.c>", {"p0: 开 信 mailto:a@b.c"}},
        {"relative", "[相对](../x.md) [锚](#a)", {"p0: 相对 锚"}},
        {"image shows its alt text", "![图 *一*](https://example.com/i.png)", {"p0: 图  _一_"}},
        {"image inside a link", "[![图](x.png)](https://example.com)", {"p0: [图](https://example.com)"}},
        {"raw inline html", "<b>粗</b><script>x()</script>", {"p0: <b>粗</b><script>x()</script>"}},
        {"raw html block", "<div onclick=\"x()\">\n块\n</div>", {"p0: <div onclick=\"x()\">\n块\n</div>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rendered(c.markdown), c.blocks);
    }
}

TEST(MarkdownRendererTest, OpenableLinksAreAbsoluteHttpAddressesWithAHost) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com", true},
        {"HTTP://Example.com/x", true},
        {"http://a", true},
        {"https://", false},
        {"https:///path", false},
        {"http:example.com", false},
        {"ftp://example.com", false},
        {"javascript:x", false},
        {"file:///x", false},
        {"https://a.com/x y", false},
        {"https://a.com/\n", false},
        {"https://a.com/\x7f", false},
        {" https://a.com", false},
        {"", false},
    };
    for (const auto& [url, openable] : cases) EXPECT_EQ(MarkdownRenderer::isOpenableLink(url), openable) << url;
}

TEST(MarkdownRendererTest, DeepNestingRendersWithACappedIndent) {
    const int depth = 20000;
    std::string quotes(depth, '>');
    quotes += " 深处 **粗**";
    auto text = MarkdownRenderer::render(quotes);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->blocks.size(), 1u);
    EXPECT_EQ(text->blocks[0].indent, MarkdownRenderer::kMaxIndent);
    EXPECT_EQ(text->plainText(), "深处 粗");

    std::string lists;
    for (int i = 0; i < 3000; ++i) lists += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- 项\n";
    text = MarkdownRenderer::render(lists);
    ASSERT_TRUE(text);
    ASSERT_FALSE(text->blocks.empty());
    for (const auto& b : text->blocks) EXPECT_LE(b.indent, MarkdownRenderer::kMaxIndent);
    EXPECT_EQ(text->blocks.front().indent, 1);

    std::string stars(50000, '*');
    text =
        MarkdownRenderer::render(stars + "字" + stars + "\n" + std::string(50000, '[') + "a" + std::string(50000, ']'));
    ASSERT_TRUE(text);
    EXPECT_NE(text->plainText().find("字"), std::string::npos);
}

TEST(MarkdownRendererTest, BrokenBytesBecomeReplacementCharacters) {
    auto text =
        MarkdownRenderer::render(std::string("a\xff"
                                             "b\0c",
                                             5));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->plainText(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c");
}

}  // namespace
}  // namespace sivo
