#include "shell/preview/MeetingDetailPreviewScenes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/WindowServer.h"
#include "shell/archive/MeetingDetailView.h"
#include "testing/doubles/TempFolder.h"
#include "testing/meetings/SampleMeetings.h"

namespace sivo {

namespace {

constexpr Size kSize{560, 400};

// The settings window's soft background with its blue glow, under the card.
void backdrop(Canvas& canvas, Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    const Rect all(0, 0, kSize.width, kSize.height);
    canvas.fill(Path::rect(all),
                Gradient::linear({{0, dark ? Color::srgb(0.11, 0.12, 0.15) : Color::srgb(0.99, 0.99, 1)},
                                  {1, dark ? Color::srgb(0.05, 0.06, 0.08) : Color::srgb(0.96, 0.97, 0.99)}},
                                 {0, 0}, {0, kSize.height}));
    canvas.fill(
        Path::ellipse(Rect(-120, 240, 800, 500)),
        Gradient::radial({{0, Color::srgb(0.29, 0.44, 1.0, dark ? 0.5 : 0.35)}, {1, Color::srgb(0.29, 0.44, 1.0, 0)}},
                         {280, 490}, 0, 400));
}

std::vector<ui::MenuItem> sampleCommands(const MeetingRecord&) {
    return {ui::MenuItem::button("打开原始文档", [] {}), ui::MenuItem::button("在 Finder 中显示", [] {}),
            ui::MenuItem::divider(),
            ui::MenuItem::button(
                "删除整场会议", [] {}, true)};
}

}  // namespace

std::vector<std::string> MeetingDetailPreviewScenes::names() {
    return {"meeting-detail-minutes-light", "meeting-detail-minutes-dark", "meeting-detail-transcript",
            "meeting-detail-unavailable", "meeting-detail-markdown-all"};
}

Result<nlohmann::json> MeetingDetailPreviewScenes::render(const std::string& name, const std::filesystem::path& png) {
    const auto known = names();
    if (std::find(known.begin(), known.end(), name) == known.end()) return Error{"render", 1, "未知的场景：" + name};
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    testing::TempFolder folder;
    const Appearance appearance = name == "meeting-detail-minutes-dark" ? Appearance::dark : Appearance::light;
    const Appearance before = WindowServer::shared().appearance();
    WindowServer::shared().setAppearance(appearance);

    using testing::SampleMeetings;
    const auto meetingFolder = folder.path() / "2025-03-03 143000-4f1c2a9e";
    MeetingRecord record;
    if (name == "meeting-detail-transcript") {
        record = SampleMeetings::write(meetingFolder, std::nullopt, SampleMeetings::transcript());
    } else if (name == "meeting-detail-unavailable") {
        SampleMeetings::Options options;
        options.phase = MeetingProcessingPhase::waitingForCredit;
        options.duration.reset();
        options.capture = MeetingCaptureSelection::microphone;
        record = SampleMeetings::write(meetingFolder, std::nullopt, std::nullopt, options);
    } else if (name == "meeting-detail-markdown-all") {
        record = SampleMeetings::write(meetingFolder, SampleMeetings::everyMarkdownKind(), std::nullopt);
    } else {
        record = SampleMeetings::write(meetingFolder, SampleMeetings::weeklyMinutes(), SampleMeetings::transcript());
    }

    ui::HostingView host;
    MeetingDetailView view(
        record, [] {}, sampleCommands);
    view.setInvalidation([&host] { host.rebuild(); });
    host.setRootBuilder([&view] { return view.body(); });
    host.setFrameSize(kSize);
    if (name == "meeting-detail-transcript" && !loop.runUntil([&] {
            return view.transcriptState().kind != MeetingDetailView::TranscriptState::Kind::loading;
        }))
        return Error{"render", 2, "逐字稿没有读完"};
    if (!loop.runUntil([&] { return view.minutesState() != MeetingDetailView::MinutesState::rendering; }))
        return Error{"render", 2, "纪要没有排完"};
    loop.advance(1.0);  // past the tab's fade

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
    j["layout"] = host.layoutDump();
    j["displayList"] = recording.displayList();
    return j;
}

}  // namespace sivo
