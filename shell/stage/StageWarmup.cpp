#include "shell/stage/StageWarmup.h"

#include <set>
#include <utility>

#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/RetainedLayerView.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyCap.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/KeyboardStageView.h"
#include "shell/stage/StageChrome.h"
#include "shell/stage/StageConstants.h"
#include "shell/stage/StageGeometry.h"

namespace sivo {

StageWarmup::StageWarmup(KeyboardStage& stage, Size size, double pixelScale, Appearance appearance, Point origin)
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
    // A turn's first frames make the wipe's brush and lay out the tab row coming in
    // (its strip rasterises its greetings): both made here, the rows laid out and
    // drawn where the screen stands, as a wipe draws them.
    const KeyboardStageView rows{stage};
    for (const int page : order) {
        const StageGeometry g = StageGeometry::make(size, count, page, StageGeometry::cornerTarget(in.pages, page));
        const Rect screen = KeyboardStageView::screenFrame(g);
        if (page == order.front()) pieces_.push_back([screen](Canvas&) { StageChrome::wipeBrush(screen.size); });
        const double inset = StageConstants::screenInset * StageConstants::keyboardScale;
        const Point at{origin.x + screen.minX() + inset, origin.y + screen.minY() + inset};
        ui::ViewPtr row = rows.wipedRow(page, screen.size);
        pieces_.push_back([row, at](Canvas& c) {
            ui::LayoutPass pass;
            const Size s = row->measure({}, pass);
            row->place(Rect(at.x, at.y, s.width, s.height), pass);
            row->draw(c);
        });
    }
    // What a turn keeps, laid out as the stage lays it out at its place in the window
    // (a kept drawing is found by what it draws, to the point).
    std::vector<ui::ViewPtr> layers;
    const KeyboardStageView view{stage};
    for (const int page : order)
        for (auto& layer : view.keptLayers(size, page)) layers.push_back(std::move(layer));
    std::vector<const ui::RetainedLayerView*> kept;
    for (const auto& layer : layers) kept.push_back(static_cast<const ui::RetainedLayerView*>(layer.get()));
    auto stack = ui::frame(ui::zstack(std::move(layers), ui::Alignment::topLeading()),
                           ui::FrameSpec::fixed(size.width, size.height, ui::Alignment::topLeading()));
    turns_ = std::make_unique<ui::HostingView>();
    turns_->setFrameSize({origin.x + size.width, origin.y + size.height});
    turns_->setRootView(ui::padding(std::move(stack), EdgeInsets{origin.y, origin.x, 0, 0}));
    // The board keeps its face once drawn twice in one place, and so draws anew
    // when first drawn: drawn until it draws as before, then kept.
    for (const auto* layer : kept)
        pieces_.push_back([layer](Canvas& c) {
            for (int i = 0; i < 3 && !layer->settle(c); ++i) {
            }
            layer->prepare(c);
        });
}

StageWarmup::~StageWarmup() = default;

bool StageWarmup::step() {
    if (done()) return false;
    pieces_[next_++](*canvas_);
    return !done();
}

}  // namespace sivo
