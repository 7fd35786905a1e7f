#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/graphics/Canvas.h"
#include "shell/stage/KeyboardStage.h"

namespace sivo {

class CairoCanvas;
namespace ui {
class HostingView;
}

// Draws ahead of time, one piece at a time, the images the stage's first frame at a
// size, pixel scale and appearance would otherwise make while the user waits: each
// cap's blurred parts and its composed image, the board's shadows and face; then
// the same where the other pages stand the keyboard (a first turn's frames). The
// pieces land where that frame looks them up when the stage is drawn from a pixel
// boundary (as a section's kept layer draws it). Then the wipe's brush and each
// page's tab row as a turn brings it in. Last, what a turn keeps as images
// where the keyboard rests on each page (board and captions), for the stage at
// `origin` in its window. Takes what it needs from the stage (one that has appeared:
// its bindings read) when made; the stage need not outlive it.
class StageWarmup {
public:
    StageWarmup(KeyboardStage& stage, Size size, double pixelScale, Appearance appearance, Point origin = {});
    ~StageWarmup();
    StageWarmup(const StageWarmup&) = delete;
    StageWarmup& operator=(const StageWarmup&) = delete;

    // Draws the next piece (one cap, or the board); false once every piece is drawn.
    bool step();
    bool done() const { return next_ >= pieces_.size(); }

private:
    // Nothing shows: the kept images are what counts.
    std::unique_ptr<CairoCanvas> canvas_;
    // The turns' kept layers, laid out where the stage stands.
    std::unique_ptr<ui::HostingView> turns_;
    std::vector<std::function<void(Canvas&)>> pieces_;
    std::size_t next_ = 0;
};

}  // namespace sivo
