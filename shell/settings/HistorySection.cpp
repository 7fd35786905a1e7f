#include "shell/settings/HistorySection.h"

#include <algorithm>
#include <limits>

#include "platform/base/Paths.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/ViewKit.h"
#include "shell/settings/SectionPage.h"
#include "shell/settings/SettingsActions.h"

namespace sivo {

using namespace ui;

namespace {

// The local calendar day of a time, as text.
std::string day(SystemTime t) { return dates::formatLocal(t, "yyyy-MM-dd"); }

ViewPtr copyButton(const SettingsTheme& theme, bool copied, std::function<void()> action) {
    ViewPtr icon = frame(symbol(copied ? "checkmark" : "doc.on.doc", theme.historyCopyIconSize, FontWeight::regular,
                                copied ? Color::accent() : Color::secondary()),
                         FrameSpec::fixed(18, 18));
    return help(onTap(icon, std::move(action), ShapeSpec::rounded(4)), "复制");
}

}  // namespace

std::string HistorySection::emptyText(const std::string& voiceKeyName) {
    return "还没有语音输入记录。在任意输入框按一下" + voiceKeyName + " 说话试试。";
}

std::string HistorySection::limitNote(int limit) {
    return "仅显示最近 " + std::to_string(limit) + " 条，更早的在历史文件里。";
}

std::string HistorySection::label(SystemTime at, SystemTime now) {
    const std::string today = day(now);
    const auto startOfToday = dates::parseLocal(today, "yyyy-MM-dd");
    const std::string yesterday = startOfToday ? day(*startOfToday - std::chrono::seconds(1)) : std::string();
    const std::string d = day(at);
    if (d == today) return "今天 " + dates::formatLocal(at, "HH:mm");
    if (d == yesterday) return "昨天 " + dates::formatLocal(at, "HH:mm");
    return dates::formatLocal(at, "yyyy-MM-dd HH:mm");
}

ViewPtr HistorySection::body() const {
    const SettingsTheme& t = theme;
    const SystemTime now = Clock::current().now();
    std::vector<ViewPtr> content;
    if (entries.empty())
        content.push_back(text(emptyText(voiceKeyName), t.captionFont, Color::secondary(), TextStyle{true}));
    const int shown = std::min<int>(static_cast<int>(entries.size()), t.historyLimit);
    // The rows capture copies of what they show: the list may be rebuilt under them.
    auto rows = std::make_shared<std::vector<VoiceHistoryEntry>>(entries.begin(), entries.begin() + shown);
    const auto copied = copiedIndex;
    const auto copy = onCopy;
    content.push_back(lazyVStack(shown, [rows, copied, copy, now, t](int i) {
        const VoiceHistoryEntry& entry = (*rows)[static_cast<std::size_t>(i)];
        const std::string textToCopy = entry.text;
        ViewPtr row = hstack(
            {frame(text(label(entry.at, now), t.captionFont, Color::secondary()),
                   FrameSpec::fixed(t.historyTimeWidth, std::nullopt, Alignment::leading())),
             text(entry.text, Font::system(t.historyTextSize), Color::primary(), TextStyle{true, 0, 0, true}), spacer(),
             copyButton(t, copied == i,
                        [textToCopy, copy, i] {
                            Pasteboard::general().clearContents();
                            Pasteboard::general().setString(textToCopy);
                            if (copy) copy(i);
                        })},
            VAlign::firstTextBaseline, t.historyRowSpacing);
        row = padding(row, EdgeInsets{t.historyRowPadding, 0, t.historyRowPadding, 0});
        // A divider over the row's bottom edge.
        return overlay(row, frame(shape({}, t.separator), FrameSpec::fixed(std::nullopt, 1)),
                       AnimatedSize{std::nullopt, Animated::fixed(1)}, Alignment{HAlign::center, VAlign::bottom});
    }));
    if (static_cast<int>(entries.size()) > t.historyLimit)
        content.push_back(text(limitNote(t.historyLimit), t.captionFont, Color::tertiary()));

    ViewPtr open = onTap(
        padding(text(kOpenFile, Font::system(12), Color::primary()), EdgeInsets{3, 10, 3, 10}),
        [] { Workspace::shared().open(SettingsActions::voiceHistoryFile()); }, ShapeSpec::rounded(5));
    open = background(open, shape(ShapeSpec::rounded(5), t.quaternaryFill));
    ViewPtr footer = hstack({text(kFooter, t.captionFont, Color::tertiary()), spacer(), open}, VAlign::center, 8);
    return SectionPage{kSubtitle, vstack(std::move(content), HAlign::leading, t.contentSpacing), footer}.body(t);
}

}  // namespace sivo
