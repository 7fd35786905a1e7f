#include "shell/stage/StageWarmup.h"

#include <set>
#include <utility>

#include "platform/graphics/CairoCanvas.h"
#include "shell/stage/KeyCap.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageGeometry.h"

namespace sivo {

StageWarmup::StageWarmup(const KeyboardStage& stage, Size size, double pixelScale, Appearance appearance)
    : canvas_(std::make_unique<CairoCanvas>(Size{1, 1}, pixelScale, appearance)) {
    // The stage at rest on its page, as it first shows; then where each other page
    // stands it, so that the first turn there finds its caps and board drawn.
    const auto& in = stage.inputs();
    const int count = int(in.pages.size());
    const KeyLight light{stage.pointer, stage.lightPresence};
    std::vector<int> order{in.page};
    for (int i = 0; i < count; ++i)
        if (i != in.page) order.push_back(i);
    std::set<double> boards;
    std::set<std::pair<double, KeyFeature>> caps;
    for (const int page : order) {
        const double corner = StageGeometry::cornerTarget(in.pages, page);
        const StageGeometry g = StageGeometry::make(size, count, page, corner);
        const KeyFeature feature = stage.activeFeature(g.nearestPage);
        if (caps.insert({corner, feature}).second) {
            const KeycapRenderInputs inputs = keycapRenderInputs(stage, feature);
            const Point origin = g.keyGridOrigin;
            for (const auto& cap : KeyCap::keys())
                pieces_.push_back(
                    [&cap, origin, light, inputs](Canvas& c) { drawKeycap(c, cap, cap.rect(origin), light, inputs); });
        }
        if (!boards.insert(corner).second) continue;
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
}

StageWarmup::~StageWarmup() = default;

bool StageWarmup::step() {
    if (done()) return false;
    pieces_[next_++](*canvas_);
    return !done();
}

}  // namespace sivo
