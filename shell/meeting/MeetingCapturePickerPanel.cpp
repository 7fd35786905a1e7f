#include "shell/meeting/MeetingCapturePickerPanel.h"

#include "platform/ui/WindowServer.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo {

namespace {

// The platform's headline and caption text styles.
Font headlineFont() { return Font::system(13, FontWeight::semibold); }
Font captionFont(FontWeight weight = FontWeight::regular) { return Font::system(10, weight); }
Font bodyFont() { return Font::system(13); }

std::string iconOf(MeetingCaptureSelection selection) {
    return selection == MeetingCaptureSelection::microphone ? "mic.fill" : "waveform.badge.plus";
}

}  // namespace

ui::ViewPtr MeetingCapturePickerView::body() const {
    std::vector<ui::ViewPtr> rows;
    rows.push_back(ui::text(title, headlineFont(), Color::primary()));
    rows.push_back(ui::text(note, captionFont(), Color::secondary()));
    const double corner = optionCorner;
    for (const auto selection : allCases<MeetingCaptureSelection>()) {
        auto row = ui::hstack({ui::frame(ui::symbol(iconOf(selection), 15, FontWeight::regular, brandBlue),
                                         ui::FrameSpec::fixed(20, std::nullopt)),
                               ui::text(std::string(sivo::title(selection)), bodyFont(), Color::primary()),
                               ui::spacer(), ui::symbol("chevron.right", 10, FontWeight::semibold, Color::tertiary())},
                              ui::VAlign::center, 10);
        row = ui::padding(std::move(row), EdgeInsets{optionVPadding, 12, optionVPadding, 12});
        row = ui::background(std::move(row), ui::shape(ui::ShapeSpec::rounded(corner), Color::label().opacity(0.07)));
        // The whole rounded row takes the click, its empty middle included.
        rows.push_back(ui::onTap(
            std::move(row),
            [choose = choose, selection] {
                if (choose) choose(selection);
            },
            ui::ShapeSpec::rounded(corner)));
    }
    rows.push_back(ui::hstack({ui::spacer(), ui::onTap(ui::text(cancelTitle, bodyFont(), Color::accent()),
                                                       [cancel = cancel] {
                                                           if (cancel) cancel();
                                                       })},
                              ui::VAlign::center, 8));
    auto card = ui::vstack(std::move(rows), ui::HAlign::leading, optionSpacing);
    card = ui::frame(ui::padding(std::move(card), EdgeInsets::all(panelPadding)),
                     ui::FrameSpec::fixed(panelWidth.wrappedValue(), std::nullopt));
    card = ui::background(std::move(card), GlassCardBackdrop{11, std::nullopt, panelCorner}.makeView());
    return ui::padding(std::move(card), EdgeInsets::all(kOuterMargin));
}

MeetingCapturePickerPanel& MeetingCapturePickerPanel::shared() {
    static MeetingCapturePickerPanel* picker = new MeetingCapturePickerPanel();  // lives for the whole process
    return *picker;
}

MeetingCapturePickerPanel::MeetingCapturePickerPanel()
    : panel_([] { return MeetingCapturePickerView{}.body(); }),
      self_(std::make_shared<MeetingCapturePickerPanel*>(this)) {}

void MeetingCapturePickerPanel::show(std::function<void(MeetingCaptureSelection)> onSelect) {
    const auto& server = WindowServer::shared();
    const auto screen = server.mainScreen();
    if (!screen) return;
    isShown_ = true;
    std::weak_ptr<MeetingCapturePickerPanel*> weak = self_;
    MeetingCapturePickerView view;
    view.choose = [weak, onSelect = std::move(onSelect)](MeetingCaptureSelection selection) {
        // Closed before the choice is told, so a recording it starts never sees the card.
        if (auto self = weak.lock()) {
            (*self)->isShown_ = false;
            (*self)->panel_.hide();
        }
        if (onSelect) onSelect(selection);
    };
    view.cancel = [weak] {
        if (auto self = weak.lock()) {
            (*self)->isShown_ = false;
            (*self)->panel_.hide();
        }
    };
    panel_.showCentered([view] { return view.body(); }, *screen);
}

void MeetingCapturePickerPanel::hide() {
    isShown_ = false;
    panel_.hide();
}

}  // namespace sivo
