#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/transform/AsyncCompletion.h"
#include "platform/base/Geometry.h"
#include "platform/desktop/Accessibility.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// The focused application's selection through the accessibility interface, with
// the pasteboard as a fallback: a synthetic Command+C to read a selection, a
// synthetic Command+V to replace one, the user's pasteboard put back afterwards.
// Ranges count UTF-16 units. The accessibility subsystem installs the working
// reader with setShared(); this base is an untrusted process that sees nothing.
// Main thread only; the asynchronous calls follow AsyncCompletion.h.
class AXSelectionReader : public SharedPort<AXSelectionReader> {
public:
    using Element = AXUIElement;

    // A non-blank selection as the application reported it (not trimmed), with its
    // rectangle in screen coordinates (y up) when the application tells it.
    struct Selection {
        std::string text;
        std::optional<Rect> bounds;
        bool operator==(const Selection&) const = default;
    };

    // What the focused element has selected.
    struct SelectionProbe {
        enum class Kind {
            selection,    // a non-blank selected text
            noSelection,  // an element without one (no value, blank, not text)
            unavailable,  // not trusted, no focused element, or the read failed
        };
        Kind kind = Kind::unavailable;
        std::string text;  // the selected text (selection only), not trimmed
        bool editable = false;
        bool operator==(const SelectionProbe&) const = default;
    };

    virtual ~AXSelectionReader() = default;
    virtual bool isTrusted() const { return false; }
    // Prepares the frontmost application's tree, once per application.
    virtual void warmUp() {}
    virtual std::optional<Element> focusedElement() { return std::nullopt; }
    virtual bool isEditable(const Element& element) {
        (void)element;
        return false;
    }
    virtual SelectionProbe probeSelection() { return {}; }
    virtual std::optional<Rect> selectionBounds(const Element& element) {
        (void)element;
        return std::nullopt;
    }
    virtual std::optional<Selection> readFocusedSelection() { return std::nullopt; }
    // The focused selection, asked again a moment after switching on the tree of an
    // application that builds it only on demand.
    virtual void read(CancellationToken cancel, Completion<std::optional<Selection>> completion) {
        postCompletion(std::move(cancel), std::move(completion), Result<std::optional<Selection>>(std::nullopt));
    }
    // The selection as the application copies it on a synthetic Command+C.
    virtual void readViaClipboard(CancellationToken cancel, Completion<std::optional<std::string>> completion) {
        postCompletion(std::move(cancel), std::move(completion), Result<std::optional<std::string>>(std::nullopt));
    }
    // Replaces the selection by pasting `text` with a synthetic Command+V.
    virtual void pasteReplace(std::string text, CancellationToken cancel, Completion<void> completion) {
        (void)text;
        postCompletion(std::move(cancel), std::move(completion), Result<void>());
    }
    virtual std::optional<AXRange> selectedRange(const Element& element) {
        (void)element;
        return std::nullopt;
    }
    virtual std::optional<std::int64_t> length(const Element& element) {
        (void)element;
        return std::nullopt;
    }
    virtual std::optional<std::string> string(const Element& element, AXRange range) {
        (void)element, (void)range;
        return std::nullopt;
    }
};

}  // namespace sivo
