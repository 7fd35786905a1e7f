#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Geometry.h"

namespace sivo::ui {

class HostingView;
class View;

// The selection in a window's selectable texts: begun by a press on a text (or
// between the texts of a selection group), extended by the drag, spanning a group's
// texts in tree order.
class TextSelectionController {
public:
    explicit TextSelectionController(const HostingView& host) : host_(host) {}

    bool hasSelection() const { return selection_.has_value(); }
    void clear() { selection_.reset(); }
    // Starts a selection at `p` on `hit` (a selectable text) or, when nothing is hit,
    // between the texts of `group`; false when there is none to start.
    bool begin(const View* hit, const View* group, Point p);
    // The drag of a selection moves its focus to `p`.
    void extendTo(Point p);
    // A click that did not move: the text where the selection began acts on it (a
    // link).
    void tapAt(Point p) const;

    // The selected bytes of the selectable text at `path`, if the selection is there.
    std::optional<std::pair<std::size_t, std::size_t>> selectionIn(const std::string& path) const;
    // The selected text; the parts in several texts of a group joined by line feeds.
    std::string selectedText() const;

private:
    struct Selection {
        std::string group;  // empty: within one text
        std::string anchorPath;
        std::size_t anchor = 0;
        std::string focusPath;
        std::size_t focus = 0;
    };
    // The selectable texts of the group at `groupPath`, in tree order.
    std::vector<const View*> groupMembers(const std::string& groupPath) const;
    // Where a point falls among a group's texts: the text and the byte offset.
    std::pair<std::string, std::size_t> groupIndexAt(const std::string& groupPath, Point p) const;

    const HostingView& host_;
    std::optional<Selection> selection_;
};

}  // namespace sivo::ui
