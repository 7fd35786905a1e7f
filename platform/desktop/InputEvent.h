#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/base/Geometry.h"

namespace sivo {

// Event types as the platform numbers them (a tap's event mask has bit 1 << type).
namespace event_type {
inline constexpr std::uint32_t leftMouseDown = 1;
inline constexpr std::uint32_t leftMouseUp = 2;
inline constexpr std::uint32_t rightMouseDown = 3;
inline constexpr std::uint32_t rightMouseUp = 4;
inline constexpr std::uint32_t keyDown = 10;
inline constexpr std::uint32_t keyUp = 11;
inline constexpr std::uint32_t flagsChanged = 12;
inline constexpr std::uint32_t scrollWheel = 22;
inline constexpr std::uint32_t otherMouseDown = 25;
inline constexpr std::uint32_t otherMouseUp = 26;
// Told to a tap when the system switched it off; never in a mask.
inline constexpr std::uint32_t tapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t tapDisabledByUserInput = 0xFFFFFFFF;
}  // namespace event_type

constexpr std::uint64_t eventMaskBit(std::uint32_t type) { return type < 64 ? 1ull << type : 0; }

// Integer fields of an event, by the platform's numbers.
namespace event_field {
inline constexpr int keyboardEventAutorepeat = 8;
inline constexpr int keyboardEventKeycode = 9;
// A wheel's notches: vertical (up positive), horizontal (left positive).
inline constexpr int scrollWheelEventDeltaAxis1 = 11;
inline constexpr int scrollWheelEventDeltaAxis2 = 12;
inline constexpr int eventSourceUserData = 42;
}  // namespace event_field

// The event flag bits: the device-independent modifiers and, in the low bits, which
// side's key is down.
namespace event_flags {
inline constexpr std::uint64_t alphaShift = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t alternate = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t secondaryFn = 0x800000;
inline constexpr std::uint64_t leftControl = 0x1;
inline constexpr std::uint64_t leftShift = 0x2;
inline constexpr std::uint64_t rightShift = 0x4;
inline constexpr std::uint64_t leftCommand = 0x8;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftAlternate = 0x20;
inline constexpr std::uint64_t rightAlternate = 0x40;
inline constexpr std::uint64_t rightControl = 0x2000;
}  // namespace event_flags

// One event of the session's stream: its type, integer fields, flags, time stamp
// (nanoseconds), typed characters and pointer location (global coordinates with
// the origin at the main screen's top-left corner, y growing downward).
class InputEvent {
public:
    // The four characters 'SIVO' the program writes into the user-data field of the
    // events it posts, so its own taps can tell them apart.
    static constexpr std::int64_t kSivoUserData = 0x5349564F;

    InputEvent() = default;
    static InputEvent keyboard(std::uint16_t keyCode, bool keyDown, std::uint64_t flags = 0,
                               std::string characters = {});
    static InputEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags);
    static InputEvent mouse(std::uint32_t type, Point location);

    std::uint32_t type() const { return type_; }
    void setType(std::uint32_t type) { type_ = type; }
    // 0 for a field never set.
    std::int64_t integerValueField(int field) const;
    void setIntegerValueField(int field, std::int64_t value);
    std::uint16_t keyCode() const {
        return static_cast<std::uint16_t>(integerValueField(event_field::keyboardEventKeycode));
    }
    std::uint64_t flags() const { return flags_; }
    void setFlags(std::uint64_t flags) { flags_ = flags; }
    // Nanoseconds on the main loop's clock; 0 until the router stamps it.
    std::uint64_t timestamp() const { return timestamp_; }
    void setTimestamp(std::uint64_t nanoseconds) { timestamp_ = nanoseconds; }
    const std::string& unicodeString() const { return characters_; }
    void setUnicodeString(std::string characters) { characters_ = std::move(characters); }
    Point location() const { return location_; }
    void setLocation(Point p) { location_ = p; }
    bool isFromSivo() const { return integerValueField(event_field::eventSourceUserData) == kSivoUserData; }

    bool operator==(const InputEvent&) const = default;

private:
    std::uint32_t type_ = 0;
    std::map<int, std::int64_t> fields_;
    std::uint64_t flags_ = 0;
    std::uint64_t timestamp_ = 0;
    std::string characters_;
    Point location_{};
};

}  // namespace sivo
