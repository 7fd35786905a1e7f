#pragma once

#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// The focused application's selection through the accessibility interface. The
// accessibility subsystem installs the working reader with setShared(); this base
// is an untrusted process that sees nothing.
class AXSelectionReader : public SharedPort<AXSelectionReader> {
public:
    struct Probe {
        enum class Kind { selection, noSelection, unavailable };
        Kind kind = Kind::unavailable;
        std::string text;  // the selected text (selection only)
        bool editable = false;
    };
    virtual ~AXSelectionReader() = default;
    virtual bool isTrusted() const { return false; }
    virtual void warmUp() {}
    virtual Probe probeSelection() { return {}; }
    // Whether a focused element exists, whether it is editable, and its selection bounds.
    virtual bool hasFocusedElement() { return false; }
    virtual std::optional<bool> isEditable() { return std::nullopt; }
    virtual std::optional<Rect> selectionBounds() { return std::nullopt; }
};

}  // namespace sivo
