#include "shell/preview/StagePreviewScenes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/WindowServer.h"
#include "shell/settings/InputSection.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/KeyboardStageView.h"
#include "shell/stage/StageGeometry.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {

namespace {

constexpr Size kSize{1200, 700};

// The settings window's soft gradient under the stage.
void backdrop(Canvas& canvas, Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    canvas.fill(Path::rect(Rect(0, 0, kSize.width, kSize.height)),
                Gradient::linear({{0, dark ? Color::srgb(0.11, 0.12, 0.15) : Color::srgb(0.97, 0.97, 0.99)},
                                  {1, dark ? Color::srgb(0.05, 0.06, 0.08) : Color::srgb(0.91, 0.92, 0.95)}},
                                 {0, 0}, {0, kSize.height}));
}

// The options a scene edits, kept for the stage's bindings.
struct SceneValues {
    int pageSize = 6;
    FuzzyPinyin fuzzy;
    VoiceExcludedApps excluded;
};

KeyboardStage::Inputs inputs(int page, SceneValues& values) {
    KeyboardStage::Inputs in;
    in.pages = InputSection::pages();
    in.langKey = Binding<std::optional<ModifierKeySlot>>::constant(ModifierKeySlot::leftShift);
    in.langCompose = Binding<AsciiSwitchAction>::constant(AsciiSwitchAction::commitCode);
    in.capsLock = Binding<bool>::constant(true);
    in.pageSize = Binding<int>::to(values.pageSize);
    in.fuzzy = Binding<FuzzyPinyin>::to(values.fuzzy);
    in.asrModel = Binding<VoiceASRModel>::constant(VoiceASRModel::qwen);
    in.voiceExcludedApps = Binding<VoiceExcludedApps>::to(values.excluded);
    in.llmProvider = Binding<ChatCompletions::Provider>::constant(ChatCompletions::Provider::deepSeek);
    in.meetingHotkey = Binding<MeetingHotkey>::constant(MeetingHotkey());
    in.primaryCode = Binding<std::string>::constant("zh-Hans");
    in.secondaryCode = Binding<std::string>::constant("en");
    in.page = page;
    return in;
}

}  // namespace

std::vector<std::string> StagePreviewScenes::names() {
    return {"stage-typing-light", "stage-typing-dark",   "stage-voice",      "stage-translate",
            "stage-wipe-half",    "stage-meeting-draft", "stage-candidates", "stage-fuzzy",
            "stage-voice-apps",   "stage-languages",     "stage-knob-dark"};
}

Result<nlohmann::json> StagePreviewScenes::render(const std::string& name, const std::filesystem::path& png) {
    const auto known = names();
    if (std::find(known.begin(), known.end(), name) == known.end()) return Error{"render", 1, "未知的场景：" + name};
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    testing::TempFolder folder;
    const bool dark = name == "stage-typing-dark" || name == "stage-knob-dark";
    const Appearance appearance = dark ? Appearance::dark : Appearance::light;
    const Appearance before = WindowServer::shared().appearance();
    WindowServer::shared().setAppearance(appearance);

    const int page = (name == "stage-translate" || name == "stage-languages")                                 ? 2
                     : (name == "stage-voice" || name == "stage-meeting-draft" || name == "stage-voice-apps") ? 1
                                                                                                              : 0;
    SceneValues values;
    values.pageSize = 7;
    values.fuzzy.pairs = {FuzzyPinyinPair::zZh, FuzzyPinyinPair::nL, FuzzyPinyinPair::inIng};
    // Identifiers no desktop has installed: each chip shows its identifier, no icon.
    values.excluded.insert("org.example.Notes");
    values.excluded.insert("com.example.Recorder");
    KeyboardStage stage(inputs(page, values), PreferencesStore(folder.path() / "preferences.json"));
    stage.appear();
    if (name == "stage-meeting-draft") {
        stage.selectFeature(1, KeyFeature::meetingRecording);
        stage.meetingDraftModifier = MeetingHotkeyModifier::rightShift;
    }
    if (name == "stage-candidates") stage.selectFeature(0, KeyFeature::candidates);
    if (name == "stage-fuzzy") stage.selectFeature(0, KeyFeature::fuzzyPinyin);
    if (name == "stage-languages") stage.selectFeature(2, KeyFeature::translateLanguage);
    ui::HostingView host;
    const KeyboardStageView view{stage, 0};
    const bool half = name == "stage-wipe-half";
    host.setRootBuilder([&] { return half ? view.layers(kSize, 0.5, 0.5) : view.body(); });
    stage.setOnChange([&host](KeyboardStage::Channel) { host.rebuild(); });
    host.setFrameSize(kSize);
    if (name == "stage-voice") {
        const StageGeometry g = StageGeometry::make(kSize, 3, 1, 1);
        host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {g.stripCenter.x + 120, g.stripCenter.y + 40}));
    }
    if (name == "stage-knob-dark") {
        // The pointer just below and right of the left knob lights its rim and grip.
        const StageGeometry g = StageGeometry::make(kSize, 3, 0, 0);
        host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {g.keyboardLeft + 40, g.boardTop + 40}));
    }
    loop.advance(1.0);

    CairoCanvas pixels(kSize, 2, appearance);
    RecordingCanvas recording(appearance);
    for (Canvas* canvas : std::initializer_list<Canvas*>{&pixels, &recording}) {
        backdrop(*canvas, appearance);
        host.draw(*canvas);
    }
    WindowServer::shared().setAppearance(before);
    if (auto written = pixels.writePng(png); !written) return written.error();
    nlohmann::json j;
    j["png"] = png.string();
    j["appearance"] = appearance == Appearance::dark ? "dark" : "light";
    j["page"] = page;
    const StageGeometry g = StageGeometry::make(kSize, 3, half ? 0.5 : page, half ? 0.5 : (page > 0 ? 1 : 0));
    j["keyboardLeft"] = ui::detail::round3(g.keyboardLeft);
    j["boardTop"] = ui::detail::round3(g.boardTop);
    j["wipe"] = ui::detail::round3(g.wipePosition());
    j["layout"] = host.layoutDump();
    j["displayList"] = recording.displayList();
    return j;
}

}  // namespace sivo
