#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/Workspace.h"
#include "shell/ports/AXSelectionReader.h"

namespace sivo::selection {

// The working reader of other applications' selection. Every element it makes or
// hands out waits at most kMessagingTimeout for its application. The clipboard
// fallbacks borrow the user's pasteboard under the process's PasteboardLock, so a
// copy, a paste and the voice delivery's write never interleave; the user's items
// come back whole afterwards. Only the probe writes debug-log lines (its two
// failures). One per process, installed as the shared reader; make it with
// create().
class AXSelectionReader final : public sivo::AXSelectionReader, public std::enable_shared_from_this<AXSelectionReader> {
public:
    static constexpr double kMessagingTimeout = 0.3;
    // The copy is looked for every kClipboardStep seconds, kClipboardSteps times.
    static constexpr double kClipboardStep = 0.03;
    static constexpr int kClipboardSteps = 16;
    // The paste's text stays this long for the application to read.
    static constexpr double kPasteHold = 0.4;
    // A tree switched on is read again after this long.
    static constexpr double kTreeWait = 0.25;
    static constexpr double kWarmUpRetry = 0.8;

    static std::shared_ptr<AXSelectionReader> create();

    bool isTrusted() const override;
    void warmUp() override;
    std::optional<Element> focusedElement() override;
    bool isEditable(const Element& element) override;
    SelectionProbe probeSelection() override;
    std::optional<Rect> selectionBounds(const Element& element) override;
    std::optional<Selection> readFocusedSelection() override;
    void read(CancellationToken cancel, Completion<std::optional<Selection>> completion) override;
    void readViaClipboard(CancellationToken cancel, Completion<std::optional<std::string>> completion) override;
    void pasteReplace(std::string text, CancellationToken cancel, Completion<void> completion) override;
    std::optional<AXRange> selectedRange(const Element& element) override;
    std::optional<std::int64_t> length(const Element& element) override;
    // A negative location or length gives nothing, a length of 0 the empty text
    // without asking. The range's end is clamped (never wrapped) and a range that
    // splits a surrogate pair is widened to take the whole character.
    std::optional<std::string> string(const Element& element, AXRange range) override;

    // Switches the application's tree on (for applications that build it only on
    // demand, such as Chromium browsers); answers the switches that took effect
    // joined by "+", or "无". They are never switched off again.
    std::string openAccessibilityTree(const Workspace::RunningApplication& application);
    // The last application warmUp() prepared.
    std::int32_t warmedPid() const { return warmedPid_; }

private:
    AXSelectionReader() = default;
    static std::optional<std::u16string> stringAttribute(std::string_view name, const Element& element);

    std::int32_t warmedPid_ = 0;
};

}  // namespace sivo::selection
