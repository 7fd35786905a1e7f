#include "shell/selection/AXSelectionReader.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/prefs/DebugTrace.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputEvent.h"
#include "platform/desktop/KeyInjector.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/PasteboardLock.h"
#include "platform/ui/WindowServer.h"

namespace sivo::selection {

namespace {

constexpr std::array<std::string_view, 4> kEditableRoles = {"AXTextArea", "AXTextField", "AXSearchField", "AXComboBox"};
constexpr std::array<std::string_view, 5> kChromiumBundles = {"com.google.Chrome", "com.microsoft.edgemac",
                                                              "com.brave.Browser", "com.vivaldi.Vivaldi",
                                                              "company.thebrowser.Browser"};

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool isBlank(std::string_view text) { return text::trimWhitespaceAndNewlines(text).empty(); }

AXUIElement& bounded(AXUIElement& element) {
    Accessibility::shared().setMessagingTimeout(element, AXSelectionReader::kMessagingTimeout);
    return element;
}

// A range whose end never runs past the largest location.
AXRange clamped(AXRange range) {
    range.length = std::min(range.length, std::numeric_limits<std::int64_t>::max() - range.location);
    return range;
}

// Waits `steps` times `step` seconds on the loop, calling `check` after each wait
// until it answers true; then `done`. A cancelled call still waits its turn out.
void poll(int steps, double step, std::function<bool()> check, std::function<void()> done) {
    MainLoop::main().postAfter(step, [steps, step, check = std::move(check), done = std::move(done)]() mutable {
        if (check() || steps <= 1) {
            done();
            return;
        }
        poll(steps - 1, step, std::move(check), std::move(done));
    });
}

}  // namespace

std::shared_ptr<AXSelectionReader> AXSelectionReader::create() {
    return std::shared_ptr<AXSelectionReader>(new AXSelectionReader());
}

bool AXSelectionReader::isTrusted() const { return AccessibilityTrust::shared().isTrusted(); }

std::optional<AXSelectionReader::Element> AXSelectionReader::focusedElement() {
    auto& ax = Accessibility::shared();
    AXUIElement system = ax.createSystemWide();
    bounded(system);
    AXAttributeValue value;
    if (ax.copyAttributeValue(system, "AXFocusedUIElement", value) != ax_error::success) return std::nullopt;
    auto element = axElement(value);
    if (!element || !*element) return std::nullopt;
    return bounded(*element);
}

std::optional<std::u16string> AXSelectionReader::stringAttribute(std::string_view name, const Element& element) {
    AXAttributeValue value;
    if (Accessibility::shared().copyAttributeValue(element, name, value) != ax_error::success) return std::nullopt;
    return axText(value);
}

bool AXSelectionReader::isEditable(const Element& element) {
    auto& ax = Accessibility::shared();
    bool settable = false;
    if (ax.isAttributeSettable(element, "AXSelectedText", settable) == ax_error::success && settable) return true;
    if (auto role = stringAttribute("AXRole", element)) {
        const std::string name = text::fromUtf16(*role);
        if (std::find(kEditableRoles.begin(), kEditableRoles.end(), name) != kEditableRoles.end()) return true;
    }
    AXAttributeValue ancestor;
    return ax.copyAttributeValue(element, "AXEditableAncestor", ancestor) == ax_error::success &&
           !std::holds_alternative<std::monostate>(ancestor);
}

AXSelectionReader::SelectionProbe AXSelectionReader::probeSelection() {
    using Kind = SelectionProbe::Kind;
    if (!isTrusted()) return {};
    const auto element = focusedElement();
    if (!element) {
        DebugTrace::log("AX 探测：拿不到聚焦元素");
        return {};
    }
    AXAttributeValue value;
    const AXError error = Accessibility::shared().copyAttributeValue(*element, "AXSelectedText", value);
    if (error == ax_error::noValue) return {Kind::noSelection, {}, isEditable(*element)};
    if (error != ax_error::success) {
        DebugTrace::log("AX 探测：AXSelectedText err=" + std::to_string(error));
        return {};
    }
    // A value that is not text counts as an empty one.
    const std::string text = text::fromUtf16(axText(value).value_or(u""));
    if (isBlank(text)) return {Kind::noSelection, {}, isEditable(*element)};
    return {Kind::selection, text, isEditable(*element)};
}

std::optional<Rect> AXSelectionReader::selectionBounds(const Element& element) {
    auto& ax = Accessibility::shared();
    AXAttributeValue range;
    if (ax.copyAttributeValue(element, "AXSelectedTextRange", range) != ax_error::success || !axRange(range))
        return std::nullopt;
    AXAttributeValue bounds;
    if (ax.copyParameterizedAttributeValue(element, "AXBoundsForRange", range, bounds) != ax_error::success)
        return std::nullopt;
    const auto rect = axRect(bounds);
    if (!rect || *rect == Rect()) return std::nullopt;
    const auto& screens = WindowServer::shared().screens();
    if (screens.empty()) return std::nullopt;
    // Accessibility measures from the primary screen's top left, y down.
    return Rect(rect->minX(), screens.front().frame.maxY() - rect->maxY(), rect->width(), rect->height());
}

std::optional<AXSelectionReader::Selection> AXSelectionReader::readFocusedSelection() {
    const auto element = focusedElement();
    if (!element) return std::nullopt;
    const auto selected = stringAttribute("AXSelectedText", *element);
    if (!selected) return std::nullopt;
    std::string text = text::fromUtf16(*selected);
    if (isBlank(text)) return std::nullopt;
    return Selection{std::move(text), selectionBounds(*element)};
}

std::string AXSelectionReader::openAccessibilityTree(const Workspace::RunningApplication& application) {
    auto& ax = Accessibility::shared();
    std::vector<std::string> switches;
    auto switchOn = [&](std::int32_t pid, std::string_view attribute, const char* name) {
        AXUIElement element = ax.createApplication(pid);
        if (ax.setAttributeValue(bounded(element), attribute, true) == ax_error::success) switches.push_back(name);
    };
    switchOn(application.processIdentifier, "AXManualAccessibility", "manualAX");
    const std::string bundle = application.bundleIdentifier.value_or("");
    const bool chromium = std::any_of(kChromiumBundles.begin(), kChromiumBundles.end(),
                                      [&](std::string_view prefix) { return bundle.starts_with(prefix); });
    if (chromium) {
        switchOn(application.processIdentifier, "AXEnhancedUserInterface", "enhancedUI");
        // A web application runs in a process of its own; its tree lives in the
        // browser's main process too.
        if (bundle.starts_with("com.google.Chrome.app.")) {
            for (const auto& running : Workspace::shared().runningApplications())
                if (running.bundleIdentifier == "com.google.Chrome")
                    switchOn(running.processIdentifier, "AXEnhancedUserInterface", "chrome主进程");
        }
    }
    if (switches.empty()) return "无";
    std::string joined;
    for (const auto& name : switches) joined += (joined.empty() ? "" : "+") + name;
    return joined;
}

void AXSelectionReader::warmUp() {
    if (!isTrusted()) return;
    const auto front = Workspace::shared().frontmostApplication();
    if (!front || front->processIdentifier == 0 || front->processIdentifier == warmedPid_) return;
    warmedPid_ = front->processIdentifier;
    const std::string who = front->localizedName.value_or("?") + "(" + std::to_string(front->processIdentifier) + ")";
    auto self = shared_from_this();
    MainLoop::main().post([self, application = *front, who] {
        const std::string switches = self->openAccessibilityTree(application);
        const bool focused = self->focusedElement().has_value();
        DebugTrace::log("AX 预热 " + who + " 开关=" + switches + " focused=" + (focused ? "true" : "false"));
        if (focused) return;
        MainLoop::main().postAfter(kWarmUpRetry, [self, who] {
            const bool again = self->focusedElement().has_value();
            DebugTrace::log("AX 预热复探 " + who + " focused=" + (again ? "true" : "false"));
        });
    });
}

void AXSelectionReader::read(CancellationToken cancel, Completion<std::optional<Selection>> completion) {
    CallDelivery<std::optional<Selection>> delivery(std::move(cancel), std::move(completion));
    if (auto found = readFocusedSelection()) return delivery.complete(std::move(found));
    const auto front = Workspace::shared().frontmostApplication();
    if (!front || openAccessibilityTree(*front) == "无") return delivery.complete(std::optional<Selection>());
    auto self = shared_from_this();
    MainLoop::main().postAfter(kTreeWait, [self, delivery] { delivery.complete(self->readFocusedSelection()); });
}

void AXSelectionReader::readViaClipboard(CancellationToken cancel, Completion<std::optional<std::string>> completion) {
    CallDelivery<std::optional<std::string>> delivery(std::move(cancel), std::move(completion));
    PasteboardLock::shared().acquire([delivery](PasteboardLock::Lease granted) {
        auto lease = std::make_shared<PasteboardLock::Lease>(std::move(granted));
        Pasteboard::general().snapshot([lease, delivery](std::vector<PasteboardItem> items) {
            auto kept = std::make_shared<std::vector<PasteboardItem>>(std::move(items));
            const std::int64_t count = Pasteboard::general().changeCount();
            KeyInjector::shared().copy();
            poll(
                kClipboardSteps, kClipboardStep, [count] { return Pasteboard::general().changeCount() != count; },
                [count, kept, lease, delivery] {
                    auto& board = Pasteboard::general();
                    auto finish = [lease, delivery](std::optional<std::string> text) {
                        lease->release();
                        if (text && isBlank(*text)) text.reset();
                        delivery.complete(std::move(text));
                    };
                    // Left alone when the application never copied.
                    if (board.changeCount() == count) return finish(std::nullopt);
                    board.readString([kept, finish](std::optional<std::string> copied) {
                        Pasteboard::general().restore(std::move(*kept));
                        finish(std::move(copied));
                    });
                });
        });
    });
}

void AXSelectionReader::pasteReplace(std::string text, CancellationToken cancel, Completion<void> completion) {
    CallDelivery<void> delivery(std::move(cancel), std::move(completion));
    PasteboardLock::shared().acquire([text = std::move(text), delivery](PasteboardLock::Lease granted) {
        auto lease = std::make_shared<PasteboardLock::Lease>(std::move(granted));
        Pasteboard::general().snapshot([text, lease, delivery](std::vector<PasteboardItem> items) {
            auto kept = std::make_shared<std::vector<PasteboardItem>>(std::move(items));
            auto& pasteboard = Pasteboard::general();
            pasteboard.clearContents();
            pasteboard.setString(text);
            KeyInjector::shared().paste();
            MainLoop::main().postAfter(kPasteHold, [kept, lease, delivery] {
                Pasteboard::general().restore(std::move(*kept));
                lease->release();
                delivery.complete(Result<void>());
            });
        });
    });
}

std::optional<AXRange> AXSelectionReader::selectedRange(const Element& element) {
    AXAttributeValue value;
    if (Accessibility::shared().copyAttributeValue(element, "AXSelectedTextRange", value) != ax_error::success)
        return std::nullopt;
    return axRange(value);
}

std::optional<std::int64_t> AXSelectionReader::length(const Element& element) {
    AXAttributeValue value;
    if (Accessibility::shared().copyAttributeValue(element, "AXNumberOfCharacters", value) != ax_error::success)
        return std::nullopt;
    return axNumber(value);
}

std::optional<std::string> AXSelectionReader::string(const Element& element, AXRange range) {
    if (range.location < 0 || range.length < 0) return std::nullopt;
    if (range.length == 0) return std::string();
    range = clamped(range);
    auto& ax = Accessibility::shared();
    auto ask = [&](AXRange r) -> std::optional<std::u16string> {
        AXAttributeValue value;
        if (ax.copyParameterizedAttributeValue(element, "AXStringForRange", r, value) != ax_error::success)
            return std::nullopt;
        return axText(value);
    };
    if (auto part = ask(range)) {
        // Half a character at either end: ask for the whole one.
        AXRange wider = range;
        if (!part->empty() && isLowSurrogate(part->front()) && wider.location > 0) {
            --wider.location;
            ++wider.length;
        }
        if (!part->empty() && isHighSurrogate(part->back())) wider = clamped({wider.location, wider.length + 1});
        if (wider != range)
            if (auto whole = ask(wider)) part = std::move(whole);
        return text::fromUtf16(*part);
    }
    const auto value = stringAttribute("AXValue", element);
    if (!value) return std::nullopt;
    const auto size = static_cast<std::int64_t>(value->size());
    if (range.location >= size) return std::nullopt;
    std::int64_t start = range.location;
    std::int64_t end = start + std::min(range.length, size - start);
    if (start > 0 && isLowSurrogate((*value)[start]) && isHighSurrogate((*value)[start - 1])) --start;
    if (end < size && isHighSurrogate((*value)[end - 1]) && isLowSurrogate((*value)[end])) ++end;
    return text::fromUtf16(
        std::u16string_view(*value).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace sivo::selection
