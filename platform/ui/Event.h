#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Geometry.h"

namespace sivo::ui {

// One event delivered to a window's views, in the platform's terms: the location in
// window coordinates (top-left origin, points), the platform's modifier flag bits,
// its virtual key codes and its scroll deltas (positive scrollingDeltaY moves the
// content down, toward its top). Hosts translate their toolkit's events into these;
// tests build them directly.
struct Event {
    enum class Type {
        mouseMoved,
        mouseExited,  // the pointer left the window
        leftMouseDown,
        leftMouseDragged,
        leftMouseUp,
        rightMouseDown,
        rightMouseUp,
        scrollWheel,
        keyDown,
        insertText,     // text committed by an input method
        setMarkedText,  // an input method's composition so far; empty ends it
    };
    // Where a touchpad gesture stands; `none` for a mouse wheel.
    enum class Phase { none, began, changed, ended };

    // Modifier flag bits.
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;

    Type type = Type::mouseMoved;
    Point location;
    std::uint64_t modifierFlags = 0;
    int clickCount = 1;
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    // Touchpad deltas are in points; wheel deltas in lines.
    bool hasPreciseScrollingDeltas = false;
    Phase phase = Phase::none;
    // Where the inertial scrolling after a touchpad gesture stands (the fingers have
    // left the pad); `none` for the gesture itself and for a wheel.
    Phase momentumPhase = Phase::none;
    std::uint16_t keyCode = 0;
    std::string characters;

    bool isMouse() const {
        return type != Type::scrollWheel && type != Type::keyDown && type != Type::insertText &&
               type != Type::setMarkedText;
    }

    static Event mouse(Type type, Point location, std::uint64_t flags = 0) {
        Event e;
        e.type = type;
        e.location = location;
        e.modifierFlags = flags;
        return e;
    }
    static Event wheel(Point location, double deltaY) {
        Event e;
        e.type = Type::scrollWheel;
        e.location = location;
        e.scrollingDeltaY = deltaY;
        return e;
    }
    static Event touchpad(Point location, double deltaY, Phase phase) {
        Event e = wheel(location, deltaY);
        e.hasPreciseScrollingDeltas = true;
        e.phase = phase;
        return e;
    }
    static Event momentum(Point location, double deltaY, Phase phase) {
        Event e = wheel(location, deltaY);
        e.hasPreciseScrollingDeltas = true;
        e.momentumPhase = phase;
        return e;
    }
    static Event key(std::uint16_t keyCode, std::string characters, std::uint64_t flags = 0) {
        Event e;
        e.type = Type::keyDown;
        e.keyCode = keyCode;
        e.characters = std::move(characters);
        e.modifierFlags = flags;
        return e;
    }
    static Event text(std::string characters) {
        Event e;
        e.type = Type::insertText;
        e.characters = std::move(characters);
        return e;
    }
    static Event markedText(std::string characters) {
        Event e;
        e.type = Type::setMarkedText;
        e.characters = std::move(characters);
        return e;
    }
};

}  // namespace sivo::ui
