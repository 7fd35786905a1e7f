#pragma once

#include <string_view>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Path.h"
#include "platform/ui/ViewKit.h"

namespace sivo {

// The brand mark: three rounded bars in the brand blue inside an outlined speech
// bubble with a chevron, drawn in the primary colour so it follows the appearance.
// It fills whatever frame its user gives it, scaled uniformly and centred.
struct SivoLogoMark {
    // #124CFE.
    static const Color& brandBlue();
    ui::ViewPtr body() const;
    // Draws the mark fitted into a canvas of `size`.
    static void draw(Canvas& canvas, Size size);
};

// The mark's artwork as path data (y grows downward) and the small parser that
// reads it: absolute M, L, H, V, C and Z only.
class SivoLogoArt {
public:
    SivoLogoArt() = delete;
    static Path path(std::string_view data);
    // The tallest, middle and shortest bar.
    static const std::vector<Path>& bars();
    // The chevron, then the bubble outline.
    static const std::vector<Path>& bubble();
    // Union of the five paths' bounds.
    static const Rect& bounds();
};

}  // namespace sivo
