#include "shell/preview/CandidatePreviewScenes.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/engineconfig/SuperTipsPrompt.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidateGridNavigator.h"
#include "shell/candidate/CandidatePanel.h"

namespace sivo {

namespace fs = std::filesystem;

namespace {

// Something behind the window, so the glass has a backdrop to frost.
void drawDesktop(Canvas& canvas, Size size, Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    canvas.fill(Path::rect(Rect(0, 0, size.width, size.height)),
                dark ? Color::srgb(0.12, 0.13, 0.17) : Color::srgb(0.91, 0.93, 0.96));
    const Color blobs[] = {Color::srgb(0.58, 0.20, 0.95, dark ? 0.5 : 0.3),
                           Color::srgb(0.12, 0.60, 0.98, dark ? 0.5 : 0.3),
                           Color::srgb(0.98, 0.52, 0.24, dark ? 0.45 : 0.3)};
    for (int i = 0; i < 3; ++i) {
        const double d = std::max(size.width, size.height) * 0.5;
        canvas.fill(
            Path::ellipse(Rect(size.width * (0.1 + 0.4 * i) - d / 2, size.height * (i % 2 ? 0.8 : 0.2) - d / 2, d, d)),
            blobs[i]);
    }
    for (double y = 10; y < size.height; y += 20)
        canvas.fill(Path::roundedRect(Rect(12, y, size.width - 24, 6), 3),
                    dark ? Color::white(1, 0.1) : Color::black(0.07));
}

void compose(Canvas& canvas, const Rect& region, Appearance appearance, const Panel& panel, const Rect& caret) {
    drawDesktop(canvas, region.size, appearance);
    // The caret the window hangs from.
    canvas.fill(Path::rect(Rect(caret.minX() - region.minX(), region.maxY() - caret.maxY(), 2, caret.height())),
                Color::accent());
    canvas.save();
    canvas.translate(panel.frame().minX() - region.minX(), region.maxY() - panel.frame().maxY());
    panel.render(canvas);
    canvas.restore();
}

}  // namespace

std::vector<std::string> CandidatePreviewScenes::names() {
    return {"candidate-strip-light", "candidate-strip-dark", "candidate-grid-light", "candidate-grid-dark",
            "candidate-strip-budding-light"};
}

std::optional<std::string> CandidatePreviewScenes::sampleTip(const std::string& preedit) {
    return SuperTipsPrompt::extract(preedit + "〔提示：hello〕").tip;
}

bool CandidatePreviewScenes::type(RimeSession& session, const std::string& keys) {
    for (char key : keys)
        if (!session.processKey(static_cast<unsigned char>(key), 0)) return false;
    return true;
}

CandidateScrollData CandidatePreviewScenes::gridFor(RimeSession& session, std::int64_t highlight) {
    const auto snapshot = session.snapshot();
    if (!snapshot) return {};
    CandidateGridNavigator grid;
    grid.expandAt(session, *snapshot, highlight);
    return grid.refresh(session, *snapshot, [&] { return snapshot->pageSize; }).value_or(CandidateScrollData{});
}

Result<std::unique_ptr<RimeEngine>> CandidatePreviewScenes::makeEngine(const fs::path& folder,
                                                                       std::optional<fs::path> seed) {
    if (!seed) {
        const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
        seed = fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport" / "RimeSeed";
    }
    std::error_code ec;
    paths::ensurePrivateFolder(folder.parent_path(), ec);
    if (!ec) fs::copy(*seed, folder, fs::copy_options::recursive, ec);
    if (ec) return Error{"preview", 1, "cannot copy the engine seed from " + seed->string() + ": " + ec.message()};
    RimeEngine::Config config;
    config.sharedDataDir = folder;
    config.userDataDir = folder;
    config.appName = "rime.sivo";
    config.distributionName = "Sivo";
    config.distributionCodeName = "Sivo";
    config.distributionVersion = SIVO_VERSION;
    auto created = RimeEngine::create(config);
    if (!created.ok()) return created.error();
    auto engine = std::move(created.value());
    engine->deploy(false, true);
    return engine;
}

Result<nlohmann::json> CandidatePreviewScenes::render(const std::string& name, const fs::path& png,
                                                      RimeSession& session) {
    const bool grid = name.rfind("candidate-grid", 0) == 0;
    const bool strip = name.rfind("candidate-strip", 0) == 0;
    if (!grid && !strip) return Error{"preview", 2, "no such scene: " + name};
    const Appearance appearance = name.ends_with("-dark") ? Appearance::dark : Appearance::light;

    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    auto& server = WindowServer::shared();
    server.reset();
    server.setAppearance(appearance);

    auto snapshot = session.snapshot();
    if (!snapshot || snapshot->candidates.empty()) return Error{"preview", 3, "the session has no candidates"};
    // The strip shows a middle page (both arrows); the grid starts from the first.
    if (strip && snapshot->pageNumber == 0) session.changePage(false);
    if (grid)
        while (session.snapshot() && session.snapshot()->pageNumber > 0)
            if (!session.changePage(true)) break;
    snapshot = session.snapshot();
    if (!snapshot) return Error{"preview", 3, "the session has no candidates"};

    CandidatePanel window;
    window.caret = Rect(160, 620, 1, 18);
    std::optional<std::string> tip;
    std::optional<CandidateScrollData> scroll;
    if (strip) tip = sampleTip(snapshot->preedit);
    if (grid) scroll = gridFor(session, 8);
    window.stage().apply(CandidatePage::from(*snapshot), session.input(), tip, scroll);
    window.panel().orderFrontRegardless();
    // Buds and highlight settle; the budding scene stops while the tip bud is still
    // growing out of the capsule, joined to it by the glass's neck.
    const bool budding = name.find("-budding") != std::string::npos;
    loop.advance(budding ? 0.12 : 2.0);

    const Rect& f = window.panel().frame();
    const Rect region(std::floor(std::min(f.minX(), window.caret.minX()) - 24), std::floor(f.minY() - 24),
                      std::ceil(f.width() + 48), std::ceil(std::max(f.maxY(), window.caret.maxY()) - f.minY() + 48));
    CairoCanvas pixels(region.size, 2, appearance);
    compose(pixels, region, appearance, window.panel(), window.caret);
    if (auto written = pixels.writePng(png); !written) return written.error();
    RecordingCanvas recording(appearance);
    compose(recording, region, appearance, window.panel(), window.caret);

    nlohmann::json j;
    j["png"] = png.string();
    j["appearance"] = appearance == Appearance::dark ? "dark" : "light";
    j["pageNumber"] = snapshot->pageNumber;
    j["isLastPage"] = snapshot->isLastPage;
    j["pageSize"] = snapshot->pageSize;
    j["panel"] = window.panel().dump();
    j["displayList"] = recording.displayList();
    window.stage().prepareForHide();
    window.panel().orderOut();
    return j;
}

}  // namespace sivo
