#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// A view whose text the user can select by dragging and copy with Ctrl+C (plain
// and rich text). The hosting view keeps the selection.
class SelectableText {
public:
    virtual ~SelectableText() = default;
    virtual bool isSelectable() const = 0;
    // The text that selections index (bytes) and copy.
    virtual const std::string& selectableText() const = 0;
    // The byte offset nearest to a window point.
    virtual std::size_t selectionIndexAt(Point p) const = 0;
    // A click that did not move: true when the view acted on it (a link).
    virtual bool tapAt(Point /*p*/) const { return false; }
};

// One selection may run across every selectable text inside this view, in tree
// order (a page of several texts selectable "throughout"). A press anywhere in it,
// between the texts too, starts a selection at the nearest character.
class SelectionGroupView final : public ModifierView {
public:
    explicit SelectionGroupView(ViewPtr child) : ModifierView(std::move(child)) {}
    const char* kind() const override { return "selectionGroup"; }
};

ViewPtr textSelectionGroup(ViewPtr child);

}  // namespace sivo::ui
