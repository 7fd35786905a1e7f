#include "shell/dotmatrix/PixelText.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/base/Text.h"
#include "shell/dotmatrix/PixelFont.h"
#include "shell/dotmatrix/PixelSprite.h"

namespace sivo {

namespace {

class PixelTextView final : public ui::View {
public:
    PixelTextView(PixelText text) : text_(std::move(text)), layout_(PixelText::placed(text_.text, text_.tracking)) {}
    const char* kind() const override { return "pixelText"; }
    Size measure(const ui::Proposal&, ui::LayoutPass&) override {
        return {text_.dot * layout_.width, text_.dot * PixelSprite::kRows};
    }
    void draw(Canvas& canvas) const override {
        if (layout_.glyphs.empty()) return;
        const Size content{text_.dot * layout_.width, text_.dot * PixelSprite::kRows};
        const Point at{frame_.minX() + (frame_.width() - content.width) / 2,
                       frame_.minY() + (frame_.height() - content.height) / 2};
        auto paint = [&](Canvas& c) {
            Path dots;
            for (const auto& g : layout_.glyphs) PixelSprite::appendDots(dots, *g.rows, g.x, text_.dot, text_.dotFill);
            c.fill(dots.transformed(Transform::translation(at.x, at.y)), text_.color);
        };
        if (!canvas.cachesDrawings()) {
            paint(canvas);
            return;
        }
        // Hundreds of dots: drawn once per text, size and colour, then laid down.
        const Rgba c = text_.color.resolve(canvas.appearance());
        char look[160];
        std::snprintf(look, sizeof look, "|%.4f|%.4f|%d|%.4f|%.4f|%.4f|%.4f", text_.dot, text_.dotFill, text_.tracking,
                      c.r, c.g, c.b, c.a);
        canvas.drawCached("pixelText|" + text_.text + look,
                          Rect(at.x - 1, at.y - 1, content.width + 2, content.height + 2), paint);
    }

protected:
    void describe(nlohmann::json& j) const override {
        j["text"] = text_.text;
        j["columns"] = layout_.width;
        j["dot"] = ui::detail::round3(text_.dot);
    }

private:
    PixelText text_;
    PixelText::Layout layout_;
};

}  // namespace

PixelText::Layout PixelText::placed(const std::string& text, int tracking) {
    Layout layout;
    const auto& table = PixelFont::glyphs();
    int cursor = 0;
    for (const std::string& ch : text::graphemes(text)) {
        auto it = table.find(ch);
        if (it == table.end()) {
            cursor += 6 + tracking;
            continue;
        }
        layout.glyphs.push_back({cursor, it->second.width, &it->second.rows});
        cursor += it->second.width + tracking;
    }
    layout.width = std::max(cursor - tracking, 0);
    return layout;
}

ui::ViewPtr PixelText::body() const { return std::make_shared<PixelTextView>(*this); }

}  // namespace sivo
