#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Event.h"

namespace sivo::ui {

// A modal alert drawn in the window: a message, an informative text and buttons, the
// first the default. While it shows the window takes no other input; it answers with
// the chosen button's code, 1000 for the first, 1001 for the second and so on.
struct Alert {
    enum class Style { informational, warning };
    std::string messageText;
    std::string informativeText;
    Style style = Style::warning;
    std::vector<std::string> buttons;  // at least one ("好" when empty)
    // Runs once on the main thread with the code of the button chosen.
    std::function<void(int)> completion;

    static constexpr int kFirstButtonReturn = 1000;
};

// The alert on screen: its panel centred in the window, the buttons in a row with
// the first at the trailing end. A click on a button or Return (the first) or
// Escape (the button titled "取消", else the last) chooses; every other event is
// swallowed.
class AlertPanel {
public:
    AlertPanel(Alert alert, Size window);

    const Alert& alert() const { return alert_; }
    const Rect& frame() const { return frame_; }
    Rect buttonRect(std::size_t index) const;

    // The code chosen by an event, if it chose one.
    std::optional<int> handle(const Event& event);
    void draw(Canvas& canvas) const;
    nlohmann::json dump() const;

    static constexpr double kWidth = 280;

private:
    Alert alert_;
    Size window_;
    Rect frame_;
    double messageHeight_ = 0, infoHeight_ = 0;
    std::optional<std::size_t> pressed_;
};

}  // namespace sivo::ui
