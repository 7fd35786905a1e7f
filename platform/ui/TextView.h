#pragma once

#include <memory>
#include <string>

#include "platform/base/Color.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"

namespace sivo::ui {

// One line of text in a font and colour.
class TextView final : public View {
public:
    TextView(std::string text, Font font, Color color);
    const char* kind() const override { return "text"; }
    Size measure(const Proposal&, LayoutPass&) override;
    void draw(Canvas& canvas) const override;
    std::optional<double> firstBaseline(Size, LayoutPass&) override;
    const std::string& text() const { return text_; }
    const TextLayout& layout() const;

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::string text_;
    Font font_;
    Color color_;
    mutable std::unique_ptr<TextLayout> layout_;
};

ViewPtr text(std::string text, Font font, Color color = Color::primary());

}  // namespace sivo::ui
