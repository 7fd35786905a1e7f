#include "platform/ui/ProgressView.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace sivo::ui {

ProgressView::ProgressView(double diameter, Color color) : diameter_(diameter), color_(color) {}

void ProgressView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    leading_ = static_cast<int>(std::floor(pass.now * kSpokes)) % kSpokes;
    if (leading_ < 0) leading_ += kSpokes;
    pass.animating = true;
}

void ProgressView::draw(Canvas& canvas) const {
    const double r = std::min(frame_.width(), frame_.height()) / 2;
    const Point c{frame_.midX(), frame_.midY()};
    const double width = std::max(1.0, r * 0.22);
    for (int i = 0; i < kSpokes; ++i) {
        // Spokes behind the leading one fade out.
        const int behind = (leading_ - i + kSpokes) % kSpokes;
        const double alpha = 1.0 - 0.8 * behind / (kSpokes - 1);
        const double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        Path spoke;
        spoke.moveTo({c.x + std::cos(angle) * r * 0.45, c.y + std::sin(angle) * r * 0.45});
        spoke.lineTo({c.x + std::cos(angle) * (r - width / 2), c.y + std::sin(angle) * (r - width / 2)});
        canvas.stroke(spoke, color_.opacity(alpha), width);
    }
}

void ProgressView::describe(nlohmann::json& j) const { j["diameter"] = detail::round3(diameter_); }

ViewPtr progressSpinner(double diameter, Color color) { return std::make_shared<ProgressView>(diameter, color); }

}  // namespace sivo::ui
