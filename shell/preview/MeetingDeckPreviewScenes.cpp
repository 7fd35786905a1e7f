#include "shell/preview/MeetingDeckPreviewScenes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/WindowServer.h"
#include "shell/archive/MeetingArchiveDeck.h"
#include "shell/meeting/MeetingFolderArchive.h"
#include "testing/doubles/TempFolder.h"
#include "testing/meetings/SampleMeetingFolders.h"

namespace sivo {

namespace {

constexpr Size kSize{560, 400};

// The settings window's soft background with its blue glow, under the deck.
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

}  // namespace

std::vector<std::string> MeetingDeckPreviewScenes::names() {
    return {"meeting-deck-light", "meeting-deck-dark", "meeting-deck-empty", "meeting-deck-no-results",
            "meeting-deck-13-pages"};
}

Result<nlohmann::json> MeetingDeckPreviewScenes::render(const std::string& name, const std::filesystem::path& png) {
    const auto known = names();
    if (std::find(known.begin(), known.end(), name) == known.end()) return Error{"render", 1, "未知的场景：" + name};
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    testing::TempFolder folder;
    const Appearance appearance = name == "meeting-deck-dark" ? Appearance::dark : Appearance::light;
    const Appearance before = WindowServer::shared().appearance();
    WindowServer::shared().setAppearance(appearance);

    const int count = name == "meeting-deck-empty" ? 0 : name == "meeting-deck-13-pages" ? 73 : 10;
    testing::SampleMeetingFolders::writeArchive(folder.path(), count);
    MeetingFolderArchive archive(folder.path());
    MeetingArchiveDeck deck(archive.list(), "⌥M", nullptr);
    ui::HostingView host;
    deck.setInvalidation([&host] { host.rebuild(); });
    host.setRootBuilder([&deck] { return deck.body(); });
    host.setFrameSize(kSize);
    deck.appear();
    if (name == "meeting-deck-no-results") deck.setQuery("没有这样的会议");
    if (name == "meeting-deck-light" || name == "meeting-deck-dark")
        host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, deck.layout(kSize).center(2)));
    loop.advance(2.0);  // past the springs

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
    j["meetings"] = count;
    j["page"] = deck.scroll().page;
    j["pageCount"] = deck.scroll().pageCount();
    const DeckLayout layout = deck.layout(kSize);
    j["focusIndex"] = layout.focusIndex();
    j["layout"] = host.layoutDump();
    j["displayList"] = recording.displayList();
    return j;
}

}  // namespace sivo
