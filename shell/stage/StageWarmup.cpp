#include "shell/stage/StageWarmup.h"

#include "platform/graphics/CairoCanvas.h"
#include "shell/stage/KeyCap.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageGeometry.h"

namespace sivo {

StageWarmup::StageWarmup(const KeyboardStage& stage, Size size, double pixelScale, Appearance appearance)
    : canvas_(std::make_unique<CairoCanvas>(Size{1, 1}, pixelScale, appearance)) {
    // The stage at rest on its page, as it first shows.
    const auto& in = stage.inputs();
    const double corner = StageGeometry::cornerTarget(in.pages, in.page);
    const StageGeometry g = StageGeometry::make(size, int(in.pages.size()), in.page, corner);
    const KeycapRenderInputs inputs = keycapRenderInputs(stage, stage.activeFeature(g.nearestPage));
    const KeyLight light{stage.pointer, stage.lightPresence};
    const Point origin = g.keyGridOrigin;
    for (const auto& cap : KeyCap::keys())
        pieces_.push_back([&cap, origin, light, inputs](Canvas& c) { drawKeycap(c, cap, cap.rect(origin), light, inputs); });
    // The board keeps its face as an image once it is drawn twice in one place.
    const Rect board = boardFrame(g.keyboardLeft, g.boardTop, g.contentHeight);
    for (int i = 0; i < 2; ++i)
        pieces_.push_back([board, light](Canvas& c) {
            c.save();
            c.translate(board.minX(), board.minY());
            drawBoard(c, board, light);
            c.restore();
        });
}

StageWarmup::~StageWarmup() = default;

bool StageWarmup::step() {
    if (done()) return false;
    pieces_[next_++](*canvas_);
    return !done();
}

}  // namespace sivo
