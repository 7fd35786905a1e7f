#pragma once

#include <string>

#include "platform/base/Color.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"

namespace sivo::ui {

// A named symbol of our own (SymbolArt) drawn in a square box of the point size;
// the weight sets the width of its stroked lines.
class SymbolView final : public View {
public:
    SymbolView(std::string name, double pointSize, FontWeight weight, Color color);
    const char* kind() const override { return "symbol"; }
    Size measure(const Proposal&, LayoutPass&) override;
    void draw(Canvas& canvas) const override;
    static bool isKnown(const std::string& name);

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::string name_;
    double pointSize_;
    FontWeight weight_;
    Color color_;
};

ViewPtr symbol(std::string name, double pointSize, FontWeight weight, Color color);

}  // namespace sivo::ui
