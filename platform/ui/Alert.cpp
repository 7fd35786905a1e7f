#include "platform/ui/Alert.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"

namespace sivo::ui {

namespace {

// The platform's virtual key codes the alert answers.
constexpr std::uint16_t kReturn = 36, kEnter = 76, kEscape = 53;

constexpr double kPadding = 18;
constexpr double kIcon = 28;
constexpr double kGap = 8;
constexpr double kButtonHeight = 26;
constexpr double kButtonGap = 8;
constexpr double kCorner = 12;

Font messageFont() { return Font::system(13, FontWeight::semibold); }
Font infoFont() { return Font::system(11); }
Font buttonFont() { return Font::system(12, FontWeight::medium); }

double textWidth() { return AlertPanel::kWidth - 2 * kPadding; }

TextOptions wrapped() {
    TextOptions o;
    o.multiline = true;
    o.wrapWidth = textWidth();
    o.centered = true;
    return o;
}

}  // namespace

AlertPanel::AlertPanel(Alert alert, Size window) : alert_(std::move(alert)), window_(window) {
    if (alert_.buttons.empty()) alert_.buttons.push_back("好");
    messageHeight_ = TextLayout(alert_.messageText, messageFont(), wrapped()).size().height;
    infoHeight_ =
        alert_.informativeText.empty() ? 0 : TextLayout(alert_.informativeText, infoFont(), wrapped()).size().height;
    const double height = kPadding + kIcon + kGap + messageHeight_ + (infoHeight_ > 0 ? 4 + infoHeight_ : 0) + 16 +
                          kButtonHeight + kPadding;
    frame_ = Rect((window.width - kWidth) / 2, std::max(8.0, (window.height - height) / 2), kWidth, height);
}

Rect AlertPanel::buttonRect(std::size_t index) const {
    // Buttons share the row; the first sits at the trailing end.
    const double n = static_cast<double>(alert_.buttons.size());
    const double w = (textWidth() - kButtonGap * (n - 1)) / n;
    const double x = frame_.maxX() - kPadding - w - static_cast<double>(index) * (w + kButtonGap);
    return Rect(x, frame_.maxY() - kPadding - kButtonHeight, w, kButtonHeight);
}

std::optional<int> AlertPanel::handle(const Event& e) {
    auto buttonAt = [this](Point p) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < alert_.buttons.size(); ++i)
            if (buttonRect(i).contains(p)) return i;
        return std::nullopt;
    };
    switch (e.type) {
        case Event::Type::leftMouseDown: pressed_ = buttonAt(e.location); return std::nullopt;
        case Event::Type::leftMouseUp: {
            const auto at = buttonAt(e.location);
            const auto pressed = std::exchange(pressed_, std::nullopt);
            if (at && at == pressed) return Alert::kFirstButtonReturn + static_cast<int>(*at);
            return std::nullopt;
        }
        case Event::Type::keyDown:
            if (e.keyCode == kReturn || e.keyCode == kEnter) return Alert::kFirstButtonReturn;
            if (e.keyCode == kEscape) {
                const auto& b = alert_.buttons;
                const auto cancel = std::find(b.begin(), b.end(), std::string("取消"));
                const auto index = cancel != b.end() ? cancel - b.begin() : static_cast<long>(b.size()) - 1;
                return Alert::kFirstButtonReturn + static_cast<int>(index);
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

void AlertPanel::draw(Canvas& canvas) const {
    // The window dims behind the alert, which takes its input.
    canvas.fill(Path::rect(Rect(0, 0, window_.width, window_.height)), Color::black(0.18));
    const Path panel = Path::roundedRect(frame_, kCorner);
    canvas.drawShadow(panel, Color::black(0.28), 18, {0, 6});
    canvas.fill(panel, Color::dynamic({0.97, 0.97, 0.97, 0.99}, {0.16, 0.16, 0.18, 0.99}));
    canvas.stroke(Path::roundedRect(frame_.insetBy(0.25, 0.25), kCorner),
                  Color::dynamic({0, 0, 0, 0.12}, {1, 1, 1, 0.14}), 0.5);
    // The warning mark: a rounded triangle with an exclamation point.
    const double cx = frame_.midX(), top = frame_.minY() + kPadding;
    const Color mark = alert_.style == Alert::Style::warning ? Color::srgb(1, 0.72, 0.0) : Color::accent();
    Path triangle;
    triangle.moveTo({cx, top});
    triangle.lineTo({cx + kIcon / 2, top + kIcon * 0.88});
    triangle.lineTo({cx - kIcon / 2, top + kIcon * 0.88});
    triangle.closeSubpath();
    canvas.fill(triangle, mark);
    canvas.fill(Path::roundedRect(Rect(cx - 1.5, top + 8, 3, 10), 1.5), Color::white(1));
    canvas.fill(Path::ellipse(Rect(cx - 1.75, top + 20, 3.5, 3.5)), Color::white(1));

    double y = top + kIcon + kGap;
    const TextLayout message(alert_.messageText, messageFont(), wrapped());
    canvas.drawText(message, {frame_.minX() + kPadding, y}, Color::primary());
    y += messageHeight_;
    if (infoHeight_ > 0) {
        const TextLayout info(alert_.informativeText, infoFont(), wrapped());
        canvas.drawText(info, {frame_.minX() + kPadding, y + 4}, Color::secondary());
    }
    for (std::size_t i = 0; i < alert_.buttons.size(); ++i) {
        const Rect r = buttonRect(i);
        const bool primary = i == 0;
        canvas.fill(Path::roundedRect(r, 6), primary ? Color::accent() : Color::primary().opacity(0.08));
        const TextLayout label(alert_.buttons[i], buttonFont());
        canvas.drawText(label, {r.midX() - label.size().width / 2, r.midY() - label.size().height / 2},
                        primary ? Color::white(1) : Color::primary());
    }
}

nlohmann::json AlertPanel::dump() const {
    nlohmann::json buttons = nlohmann::json::array();
    for (std::size_t i = 0; i < alert_.buttons.size(); ++i)
        buttons.push_back({{"title", alert_.buttons[i]}, {"frame", detail::rectJson(buttonRect(i))}});
    return {{"frame", detail::rectJson(frame_)},
            {"messageText", alert_.messageText},
            {"informativeText", alert_.informativeText},
            {"style", alert_.style == Alert::Style::warning ? "warning" : "informational"},
            {"buttons", std::move(buttons)}};
}

}  // namespace sivo::ui
