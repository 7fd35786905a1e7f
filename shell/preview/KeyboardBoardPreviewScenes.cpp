#include "shell/preview/KeyboardBoardPreviewScenes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageConstants.h"

namespace sivo {

namespace {

constexpr Size kSize{760, 340};
constexpr double s = StageConstants::keyboardScale;

}  // namespace

std::vector<std::string> KeyboardBoardPreviewScenes::names() {
    return {"keyboard-board-light", "keyboard-board-dark", "keyboard-board-hover", "keyboard-board-meeting-draft"};
}

Result<nlohmann::json> KeyboardBoardPreviewScenes::render(const std::string& name, const std::filesystem::path& png) {
    const auto known = names();
    if (std::find(known.begin(), known.end(), name) == known.end()) return Error{"render", 1, "未知的场景：" + name};
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    const Appearance appearance = name == "keyboard-board-dark" ? Appearance::dark : Appearance::light;
    const bool draft = name == "keyboard-board-meeting-draft";
    const KeyFeature feature = draft ? KeyFeature::meetingRecording : KeyFeature::voiceInput;
    const KeycapRenderInputs inputs =
        keycapRenderInputs(feature, {KeyboardKeyID::optionR()}, MeetingHotkey::fallback(),
                           draft ? std::optional(MeetingHotkeyModifier::rightShift) : std::nullopt);
    // The board as the stage places it, with room for its shadow.
    const double originX = (kSize.width - 15 * KeyCap::unit()) / 2, boardTop = 20, contentH = 191 * s;
    const Point origin{originX, boardTop + 33 * s};
    std::optional<Point> pointer;
    if (name == "keyboard-board-hover" || draft) {
        const Rect plateau = KeyCap::find(draft ? "2-1" : "2-5")->plateauRect(origin);
        pointer = Point{plateau.midX(), plateau.midY()};
    }
    const ui::Animated presence = ui::Animated::fixed(pointer ? 1 : 0);
    ui::HostingView host;
    host.setRootView(ui::zstack({board(originX, boardTop, contentH, pointer, presence), keyContainer(origin),
                                 keyboardStack(origin, inputs, pointer, presence, nullptr)},
                                ui::Alignment::topLeading()));
    host.setFrameSize(kSize);
    CairoCanvas pixels(kSize, 2, appearance);
    RecordingCanvas recording(appearance);
    for (Canvas* canvas : std::initializer_list<Canvas*>{&pixels, &recording}) {
        canvas->fill(Path::rect(Rect(Point{}, kSize)), Color::dynamic({0.95, 0.95, 0.96, 1}, {0.1, 0.1, 0.11, 1}));
        host.draw(*canvas);
    }
    if (auto written = pixels.writePng(png); !written) return written.error();
    nlohmann::json j;
    j["png"] = png.string();
    j["appearance"] = appearance == Appearance::dark ? "dark" : "light";
    j["feature"] = std::string(rawValue(feature));
    j["layout"] = host.layoutDump();
    j["displayList"] = recording.displayList();
    return j;
}

}  // namespace sivo
