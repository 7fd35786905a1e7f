#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/graphics/CairoCanvas.h"
#include "shell/preview/MeetingDetailPreviewScenes.h"
#include "support/SceneFiles.h"

namespace sivo {
namespace {

std::vector<nlohmann::json> all(const nlohmann::json& scene, const std::string& kind) {
    return testing::ofKind(scene, kind);
}

bool hasText(const nlohmann::json& scene, const std::string& text) {
    for (const auto& item : scene["displayList"])
        if (item.value("text", "").find(text) != std::string::npos) return true;
    return false;
}

// Renders every detail scene into the build folder's "previews/" with its layout
// dump beside it, and checks what each shows.
TEST(MeetingDetailPreviewScenes, EveryScenesRendersWhatItIsAbout) {
    auto scenes = testing::renderScenes(MeetingDetailPreviewScenes::names(), MeetingDetailPreviewScenes::render);
    ASSERT_EQ(scenes.size(), MeetingDetailPreviewScenes::names().size());

    const auto& light = scenes["meeting-detail-minutes-light"];
    const auto& dark = scenes["meeting-detail-minutes-dark"];
    EXPECT_EQ(all(light, "glass")[0]["variant"], 11);
    EXPECT_EQ(all(dark, "glass")[0]["variant"], 7);
    EXPECT_TRUE(hasText(light, "结论与决定"));
    EXPECT_TRUE(hasText(light, "发布页"));
    EXPECT_EQ(all(light, "richText").size(), 4u);

    const auto& transcript = scenes["meeting-detail-transcript"];
    const auto texts = all(transcript, "text");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) {
        return t["font"] == "monospace 12px" && t["selectable"] == true &&
               t["text"].template get<std::string>().find("【本地 1】") != std::string::npos;
    }));

    const auto& unavailable = scenes["meeting-detail-unavailable"];
    EXPECT_TRUE(hasText(unavailable, "纪要尚未生成"));
    EXPECT_TRUE(hasText(unavailable, "余额不足，兑换后将继续"));

    // Every block and inline kind, as one rendered text.
    const auto& markdown = scenes["meeting-detail-markdown-all"];
    const auto rich = all(markdown, "richText");
    ASSERT_EQ(rich.size(), 1u);
    std::set<std::string> fonts, markers, links;
    bool underline = false, strikethrough = false, columns = false;
    for (const auto& p : rich[0]["paragraphs"]) {
        if (p.contains("marker")) markers.insert(p["marker"].get<std::string>());
        if (p.contains("columnGroup")) columns = true;
        for (const auto& r : p["runs"]) {
            fonts.insert(r["font"].get<std::string>());
            if (r.contains("link")) links.insert(r["link"].get<std::string>());
            underline |= r.value("underline", false);
            strikethrough |= r.value("strikethrough", false);
        }
    }
    EXPECT_EQ(fonts, (std::set<std::string>{"sans-serif 12px", "sans-serif 12px bold", "sans-serif 12px italic",
                                            "sans-serif 12px bold italic", "monospace 12px"}));
    EXPECT_EQ(markers, (std::set<std::string>{"•", "◦", "▪", "3.", "4.", "☑", "☐"}));
    EXPECT_EQ(links,
              (std::set<std::string>{"https://example.com/a", "http://www.example.com", "https://example.com/b"}));
    EXPECT_TRUE(underline && strikethrough && columns);
    EXPECT_TRUE(hasText(markdown, "<b>原样显示的 HTML</b>")) << "raw HTML as text";
    EXPECT_TRUE(hasText(markdown, "图片说明")) << "an image's alt text";
}

}  // namespace
}  // namespace sivo
