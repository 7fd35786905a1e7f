#pragma once

#include <optional>

#include "platform/base/Geometry.h"

namespace sivo::ui {

// The pointer's shape over a window.
enum class Cursor { arrow, pointingHand };

// A view that asks for a pointer shape at some of its points (links in text). The
// innermost view under the pointer that asks decides; elsewhere it is the arrow.
class CursorSource {
public:
    virtual ~CursorSource() = default;
    virtual std::optional<Cursor> cursorAt(Point p) const = 0;
};

}  // namespace sivo::ui
