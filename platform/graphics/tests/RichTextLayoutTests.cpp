#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/RichTextLayout.h"

namespace sivo {
namespace {

RichTextStyle body() { return {Font::system(12), FontSlant::upright, Color::secondary(), false, false, ""}; }

RichTextRun run(std::string text, RichTextStyle style = body()) { return {std::move(text), std::move(style)}; }

RichTextStyle link(std::string target) {
    RichTextStyle s = body();
    s.color = Color::srgb(18 / 255.0, 76 / 255.0, 254 / 255.0);
    s.underline = true;
    s.link = std::move(target);
    return s;
}

RichParagraph paragraph(std::vector<RichTextRun> runs, double indent = 0, double spacingBefore = 0,
                        std::string marker = "") {
    RichParagraph p;
    p.runs = std::move(runs);
    p.style = body();
    p.indent = indent;
    p.spacingBefore = spacingBefore;
    p.marker = std::move(marker);
    return p;
}

TEST(RichTextLayout, StacksParagraphsWithSpacingAndIndentAndReadsAsOneText) {
    RichText text{{paragraph({run("第一段")}), paragraph({run("第二"), run("段")}, 18, 10, "•"), paragraph({}, 0, 10)}};
    RichTextLayout layout(text, 300.0);
    EXPECT_EQ(layout.plainText(), "第一段\n第二段\n");
    const auto& f = layout.paragraphFrames();
    ASSERT_EQ(f.size(), 3u);
    const double line = TextLayout("字", Font::system(12)).size().height;
    EXPECT_EQ(f[0].frame.minY(), 0);
    EXPECT_NEAR(f[0].frame.height(), line, 0.01);
    EXPECT_NEAR(f[1].frame.minY(), line + 10, 0.01);
    EXPECT_EQ(f[1].frame.minX(), 18);
    EXPECT_NEAR(f[2].frame.height(), TextLayout::lineHeight(Font::system(12)), 0.01)
        << "an empty paragraph keeps a line";
    EXPECT_EQ(layout.size().height, f[2].frame.maxY());
    EXPECT_EQ(f[1].begin, std::string("第一段\n").size());
    EXPECT_EQ(f[1].end, std::string("第一段\n第二段").size());
    EXPECT_NEAR(layout.baseline(), TextLayout("字", Font::system(12)).baseline(), 0.01);

    // The marker stands in the indent, right-aligned before the text, on its baseline.
    const auto runs = layout.placedRuns();
    const auto marker = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.marker; });
    ASSERT_NE(marker, runs.end());
    EXPECT_EQ(marker->text, "•");
    EXPECT_LT(marker->rects[0].maxX(), 18);
    EXPECT_GT(marker->rects[0].minX(), 0);
    EXPECT_NEAR(marker->rects[0].minY(), f[1].frame.minY(), 0.5);
}

TEST(RichTextLayout, WrapsEachParagraphAtTheWidthLessItsIndent) {
    const std::string words = "Minutes are written by the model and read by people who were there.";
    RichText text{{paragraph({run(words)}), paragraph({run(words)}, 40)}};
    RichTextLayout narrow(text, 160.0), wide(text, std::nullopt);
    EXPECT_EQ(wide.lineCount(), 2);
    EXPECT_GT(narrow.lineCount(), 4);
    for (const auto& f : narrow.paragraphFrames()) EXPECT_LE(f.frame.maxX(), 160.01);
    EXPECT_GT(narrow.paragraphFrames()[1].frame.height(), narrow.paragraphFrames()[0].frame.height() - 0.01);
}

TEST(RichTextLayout, HitTestsCharactersAcrossParagraphsAndFindsLinks) {
    RichText text{{paragraph({run("see "), run("the report", link("https://example.com/r")), run(" now")}),
                   paragraph({run("second")}, 0, 20)}};
    RichTextLayout layout(text, 400.0);
    const auto& f = layout.paragraphFrames();
    const double y0 = f[0].frame.midY(), y1 = f[1].frame.midY();

    EXPECT_EQ(layout.indexAt({-5, y0}), 0u);
    EXPECT_EQ(layout.indexAt({399, y0}), f[0].end) << "past the line's end: its end";
    EXPECT_EQ(layout.indexAt({10, f[0].frame.maxY() + 10}), f[1].begin) << "in the space above a paragraph";
    EXPECT_EQ(layout.indexAt({10, 1000}), layout.plainText().size());
    EXPECT_EQ(layout.indexAt({399, y1}), layout.plainText().size());

    // A selection over both paragraphs covers a line of each.
    const auto rects = layout.rangeRects(2, f[1].begin + 3);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[0].midY(), y0, 1);
    EXPECT_NEAR(rects[1].midY(), y1, 1);

    const auto runs = layout.placedRuns();
    const Rect linkRect = runs[1].rects.at(0);
    EXPECT_EQ(layout.linkAt({linkRect.midX(), linkRect.midY()}), "https://example.com/r");
    EXPECT_EQ(layout.linkAt({runs[0].rects[0].midX(), y0}), std::nullopt) << "plain text";
    EXPECT_EQ(layout.linkAt({390, y0}), std::nullopt) << "past the end of the line";
    EXPECT_EQ(layout.linkAt({linkRect.midX(), f[0].frame.maxY() + 5}), std::nullopt) << "between paragraphs";
}

TEST(RichTextLayout, RowsOfAColumnGroupLineUpTheirCells) {
    auto row = [](std::string a, std::string b, std::string c) {
        RichParagraph p = paragraph({run(a), run("\t"), run(b), run("\t"), run(c)});
        p.columnGroup = 0;
        return p;
    };
    RichText text{{row("名称", "负责人", "日期"), row("一个很长很长的名称", "张", "周五"), row("短", "李四五六", "")}};
    RichTextLayout layout(text, 600.0);
    std::vector<double> second, third;
    for (const auto& r : layout.placedRuns()) {
        if (r.text == "负责人" || r.text == "张" || r.text == "李四五六") second.push_back(r.rects[0].minX());
        if (r.text == "日期" || r.text == "周五") third.push_back(r.rects[0].minX());
    }
    ASSERT_EQ(second.size(), 3u);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_NEAR(second[0], second[1], 0.01);
    EXPECT_NEAR(second[0], second[2], 0.01);
    EXPECT_NEAR(third[0], third[1], 0.01);
    const double widest = TextLayout("一个很长很长的名称", Font::system(12)).size().width;
    EXPECT_NEAR(second[0], widest + 24, 0.5);
    EXPECT_NEAR(third[0], second[0] + TextLayout("李四五六", Font::system(12)).size().width + 24, 0.5);
}

TEST(RichTextLayout, DrawsEachRunInItsStyleAndColour) {
    RichTextStyle bold = body();
    bold.font.weight = FontWeight::bold;
    bold.slant = FontSlant::italic;
    bold.color = Color::srgb(1, 0, 0);
    bold.strikethrough = true;
    RichText text{{paragraph({run("plain "), run("RED", bold), run(" link", link("https://a.b"))}, 20, 0, "1.")}};
    RichTextLayout layout(text, 300.0);

    RecordingCanvas recording(Appearance::dark);
    recording.drawRichText(layout, {10, 5});
    const auto list = recording.displayList();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["text"], "1.");
    EXPECT_EQ(list[1]["text"], "plain ");
    EXPECT_EQ(list[1]["color"], (nlohmann::json{1, 1, 1, 0.55})) << "secondary, resolved for dark";
    EXPECT_EQ(list[2]["font"], "sans-serif 12px bold italic");
    EXPECT_EQ(list[2]["color"], (nlohmann::json{1, 0, 0, 1}));
    EXPECT_EQ(list[2]["strikethrough"], true);
    EXPECT_EQ(list[3]["link"], "https://a.b");
    EXPECT_EQ(list[3]["underline"], true);
    EXPECT_GE(list[1]["bounds"]["x"].get<double>(), 30);

    // Pixels: the red run is red, in both appearances.
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        CairoCanvas pixels({320, 40}, 1, a);
        pixels.drawRichText(layout, {0, 0});
        const auto runs = layout.placedRuns();
        const Rect red = runs[2].rects[0];
        double reddest = 0;
        for (int x = static_cast<int>(red.minX()); x < static_cast<int>(red.maxX()); ++x)
            for (int y = static_cast<int>(red.minY()); y < static_cast<int>(red.maxY()); ++y) {
                const Rgba p = pixels.pixel(x, y);
                if (p.g < 0.2 && p.b < 0.2) reddest = std::max(reddest, p.r * p.a);
            }
        EXPECT_GT(reddest, 0.8);
    }
}

TEST(RichTextLayout, BadBytesDoNotCutTheTextShort) {
    const std::string bad(
        "a\0b\xff"
        "cdef",
        8);
    RichText text{{paragraph({run(bad)})}};
    RichTextLayout layout(text, std::nullopt);
    EXPECT_EQ(layout.plainText(), bad);
    EXPECT_NEAR(layout.size().width, TextLayout("a b?cdef", Font::system(12)).size().width, 0.5);
    EXPECT_EQ(layout.indexAt({1000, layout.paragraphFrames()[0].frame.midY()}), bad.size());
}

}  // namespace
}  // namespace sivo
