#include "shell/preview/PreviewScenes.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/chrome/GlassChrome.h"
#include "shell/chrome/SivoLogoMark.h"
#include "shell/chrome/SivoTheme.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/selection/LookupCardView.h"
#include "shell/voice/VoiceHUDPanel.h"
#include "shell/voice/VoiceHUDView.h"

namespace sivo {

namespace {

// A desktop behind the panels, so the glass has something to frost.
void drawDesktop(Canvas& canvas, Size size, Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    canvas.fill(Path::rect(Rect(0, 0, size.width, size.height)),
                dark ? Color::srgb(0.11, 0.12, 0.16) : Color::srgb(0.90, 0.92, 0.96));
    const Color blobs[] = {Color::srgb(0.07, 0.30, 1.00, dark ? 0.55 : 0.35),
                           Color::srgb(0.18, 0.86, 0.62, dark ? 0.45 : 0.35),
                           Color::srgb(0.98, 0.52, 0.24, dark ? 0.45 : 0.35)};
    for (int i = 0; i < 3; ++i) {
        const double d = std::max(size.width, size.height) * 0.55;
        const double x = size.width * (0.15 + 0.35 * i) - d / 2, y = size.height * (i % 2 ? 0.75 : 0.25) - d / 2;
        canvas.fill(Path::ellipse(Rect(x, y, d, d)), blobs[i]);
    }
    // Lines of "text" under the panel.
    for (double y = 12; y < size.height; y += 22)
        canvas.fill(Path::roundedRect(Rect(14, y, size.width - 28, 7), 3.5),
                    dark ? Color::white(1, 0.12) : Color::black(0.08));
}

struct SceneCanvas {
    Rect region;  // screen rectangle shown (y-up)
    Appearance appearance;
};

// Draws the desktop and the panels over `region` of the screen, into both canvases.
void compose(Canvas& canvas, const SceneCanvas& scene, const std::vector<const Panel*>& panels,
             const std::function<void(Canvas&)>& extra) {
    drawDesktop(canvas, scene.region.size, scene.appearance);
    if (extra) extra(canvas);
    for (const Panel* p : panels) {
        canvas.save();
        // Screen y grows upward; the canvas's grows downward.
        canvas.translate(p->frame().minX() - scene.region.minX(), scene.region.maxY() - p->frame().maxY());
        p->render(canvas);
        canvas.restore();
    }
}

Result<nlohmann::json> finish(const SceneCanvas& scene, const std::vector<const Panel*>& panels,
                              const std::filesystem::path& png, const std::function<void(Canvas&)>& extra = {}) {
    CairoCanvas pixels(scene.region.size, 2, scene.appearance);
    compose(pixels, scene, panels, extra);
    if (auto written = pixels.writePng(png); !written) return written.error();
    RecordingCanvas recording(scene.appearance);
    compose(recording, scene, panels, extra);
    nlohmann::json j;
    j["png"] = png.string();
    j["appearance"] = scene.appearance == Appearance::dark ? "dark" : "light";
    j["region"] = {{"x", scene.region.minX()},
                   {"y", scene.region.minY()},
                   {"width", scene.region.width()},
                   {"height", scene.region.height()}};
    j["panels"] = nlohmann::json::array();
    for (const Panel* p : panels) j["panels"].push_back(p->dump());
    j["displayList"] = recording.displayList();
    return j;
}

Rect around(const Rect& r, double margin) {
    return Rect(r.minX() - margin, r.minY() - margin, r.width() + 2 * margin, r.height() + 2 * margin);
}

Result<nlohmann::json> statusChip(Appearance appearance, const std::filesystem::path& png) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    WindowServer::shared().setAppearance(appearance);
    StatusChipPanel chip;
    chip.flashBottomCenter(appearance == Appearance::dark ? "中文 · 拼音" : "中文 · 拼音", 10);
    loop.advance(1.5);  // past the bloom's spring
    const Rect region = around(chip.panel().panel().frame(), 28);
    return finish({region, appearance}, {&chip.panel().panel()}, png);
}

Result<nlohmann::json> logo(Appearance appearance, const std::filesystem::path& png) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    WindowServer::shared().setAppearance(appearance);
    ui::HostingView host;
    ui::FrameSpec square;
    square.width = 160;
    square.height = 160;
    host.setRootView(ui::frame(SivoLogoMark().body(), square));
    host.setFrameSize({200, 200});
    CairoCanvas pixels({200, 200}, 2, appearance);
    RecordingCanvas recording(appearance);
    for (Canvas* c : std::initializer_list<Canvas*>{&pixels, &recording}) {
        c->fill(Path::rect(Rect(0, 0, 200, 200)), Color::dynamic({0.96, 0.96, 0.97, 1}, {0.12, 0.12, 0.14, 1}));
        host.draw(*c);
    }
    if (auto written = pixels.writePng(png); !written) return written.error();
    nlohmann::json j;
    j["png"] = png.string();
    j["appearance"] = appearance == Appearance::dark ? "dark" : "light";
    j["layout"] = host.layoutDump();
    j["displayList"] = recording.displayList();
    return j;
}

Result<nlohmann::json> panelAtCaret(const std::filesystem::path& png) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    WindowServer::shared().setAppearance(Appearance::light);
    const Rect caret(380, 30, 2, 18);  // low on the screen: the panel flips above it
    BloomChoreographer bloom;
    auto card = [&bloom] {
        SivoTheme theme;
        auto content =
            ui::padding(ui::vstack({ui::text("浮动面板", Font::system(15, FontWeight::semibold)),
                                    ui::text("在光标处，放不下时翻到上方", Font::system(12), Color::secondary())},
                                   ui::HAlign::leading, 4),
                        EdgeInsets::all(12));
        CapsuleBloomModifier m{bloom.bloomed(),
                               bloom.retracting(),
                               BloomAnchor::center,
                               30,
                               theme.glassVariant,
                               theme.glassTint,
                               14.0,
                               true,
                               16};
        return ui::padding(m.apply(content), EdgeInsets::all(theme.panelMargin));
    };
    FloatingPanel panel(card);
    Subscription watch = bloom.observe([&panel] { panel.hosting().rebuild(); });
    bloom.reset();
    panel.showNear(card, caret);
    bloom.bloomAfterShow();
    loop.advance(1.5);
    const Rect region = around(panel.panel().frame().unite(caret), 36);
    auto caretMark = [&](Canvas& c) {
        c.fill(
            Path::rect(Rect(caret.minX() - region.minX(), region.maxY() - caret.maxY(), caret.width(), caret.height())),
            Color::accent());
    };
    auto j = finish({region, Appearance::light}, {&panel.panel()}, png, caretMark);
    if (j)
        j.value()["caret"] = {
            {"x", caret.minX()}, {"y", caret.minY()}, {"width", caret.width()}, {"height", caret.height()}};
    return j;
}

Result<nlohmann::json> voiceCapsule(const std::string& name, const std::filesystem::path& png) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    WindowServer::shared().setAppearance(Appearance::light);
    loop.advance(100);  // the band's colours and waves at a settled moment
    const Rect caret(380, 420, 2, 18);
    voice::VoiceHUDPanel hud;
    hud.begin(caret);
    if (name == "voice-hud-recording") {
        loop.advance(4.2);
        hud.setLevel(0.75f);
    } else if (name == "voice-hud-polishing") {
        loop.advance(3);
        hud.advance(VoicePhase::transcribing);
        loop.advance(1.2);
        hud.advance(VoicePhase::polishing);
        loop.advance(0.7);
    } else {
        loop.advance(2);
        hud.setLevel(0.8f);
        hud.advance(VoicePhase::transcribing);
        hud.fail("识别失败：网络连接中断", caret);
        loop.advance(0.7);
    }
    const Rect region = around(hud.panel().panel().frame(), 28);
    auto j = finish({region, Appearance::light}, {&hud.panel().panel()}, png);
    if (j) j.value()["symbol"] = voice::VoiceHUDView{&hud.model(), &hud.bloom(), {}}.symbolName();
    return j;
}

// The lookup card next to a looked-up selection, as the lookup controller shows it.
Result<nlohmann::json> lookupCard(const std::string& name, const std::filesystem::path& png) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    WindowServer::shared().setAppearance(Appearance::light);
    const Rect selection(120, 420, 92, 18);
    selection::LookupCardView view{"serendipity", selection::LookupCardState::result("n. 机缘巧合；意外发现的好运"),
                                   nullptr, SivoTheme()};
    if (name == "lookup-card-wide") {
        view.source = "Reading a page that cannot be edited";
        view.state = selection::LookupCardState::result(
            "阅读一个无法编辑的页面\n——只读文本也能取词，卡片占满整宽，每一行都显示。");
    } else if (name == "lookup-card-failure") {
        view.source = "你好世界";
        view.state = selection::LookupCardState::failure("ChatCompletions: 网络连接中断");
    }
    BloomChoreographer bloom;
    view.bloom = &bloom;
    auto card = [view] { return view.body(); };
    FloatingPanel panel(card);
    Subscription watch = bloom.observe([&panel] { panel.hosting().rebuild(); });
    bloom.reset();
    panel.showNear(card, selection);
    bloom.bloomAfterShow();
    loop.advance(1.5);
    const Rect region = around(panel.panel().frame().unite(selection), 28);
    auto mark = [&](Canvas& c) {
        c.fill(Path::rect(Rect(selection.minX() - region.minX(), region.maxY() - selection.maxY(), selection.width(),
                               selection.height())),
               Color::accent().opacity(0.3));
    };
    auto j = finish({region, Appearance::light}, {&panel.panel()}, png, mark);
    if (j) j.value()["wide"] = view.wide();
    return j;
}

}  // namespace

std::vector<std::string> PreviewScenes::names() {
    return {"status-chip-light",    "status-chip-dark",    "logo-light",          "logo-dark",
            "floating-panel-caret", "voice-hud-recording", "voice-hud-polishing", "voice-hud-failure",
            "lookup-card-narrow",   "lookup-card-wide",    "lookup-card-failure"};
}

Result<nlohmann::json> PreviewScenes::render(const std::string& name, const std::filesystem::path& png) {
    const Appearance before = WindowServer::shared().appearance();
    Result<nlohmann::json> result = Error{"render", 1, "未知的场景：" + name};
    if (name == "status-chip-light") result = statusChip(Appearance::light, png);
    if (name == "status-chip-dark") result = statusChip(Appearance::dark, png);
    if (name == "logo-light") result = logo(Appearance::light, png);
    if (name == "logo-dark") result = logo(Appearance::dark, png);
    if (name == "floating-panel-caret") result = panelAtCaret(png);
    if (name == "voice-hud-recording" || name == "voice-hud-polishing" || name == "voice-hud-failure")
        result = voiceCapsule(name, png);
    if (name == "lookup-card-narrow" || name == "lookup-card-wide" || name == "lookup-card-failure")
        result = lookupCard(name, png);
    WindowServer::shared().setAppearance(before);
    if (result) result.value()["scene"] = name;
    return result;
}

}  // namespace sivo
