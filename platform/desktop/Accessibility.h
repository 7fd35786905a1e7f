#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/Geometry.h"

namespace sivo {

// Accessibility errors by the platform's numbers.
using AXError = std::int32_t;
namespace ax_error {
inline constexpr AXError success = 0;
inline constexpr AXError failure = -25200;
inline constexpr AXError illegalArgument = -25201;
inline constexpr AXError invalidUIElement = -25202;
inline constexpr AXError cannotComplete = -25204;
inline constexpr AXError attributeUnsupported = -25205;
inline constexpr AXError notImplemented = -25208;
inline constexpr AXError apiDisabled = -25211;
inline constexpr AXError noValue = -25212;
inline constexpr AXError parameterizedAttributeUnsupported = -25213;
}  // namespace ax_error

// A range of text in UTF-16 units, as accessibility counts.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXRange&) const = default;
};

// What an accessibility backend keeps behind a reference to an element.
class AXElementHandle {
public:
    virtual ~AXElementHandle() = default;
    virtual std::int32_t processIdentifier() const = 0;
    virtual bool isSystemWide() const = 0;
    // Whether both handles reach the same element.
    virtual bool sameElement(const AXElementHandle& other) const = 0;

    // Seconds a call on this reference may wait for its application; 0 is the
    // system's default.
    double messagingTimeout = 0;
};

// A reference to an element of another application (or the system-wide element).
// Copies share the reference and its messaging time-out; two references to one
// element compare equal.
class AXUIElement {
public:
    AXUIElement() = default;
    explicit AXUIElement(std::shared_ptr<AXElementHandle> handle) : handle_(std::move(handle)) {}
    explicit operator bool() const { return handle_ != nullptr; }
    bool operator==(const AXUIElement& other) const;

    std::int32_t processIdentifier() const { return handle_ ? handle_->processIdentifier() : 0; }
    bool isSystemWide() const { return handle_ && handle_->isSystemWide(); }
    double messagingTimeout() const { return handle_ ? handle_->messagingTimeout : 0; }

    // The backend's own handle.
    AXElementHandle* handle() const { return handle_.get(); }

private:
    std::shared_ptr<AXElementHandle> handle_;
};

// An attribute's value: nothing, text (UTF-16), a number, a flag, a range or a
// rectangle (both "AXValue" types), or an element.
using AXAttributeValue = std::variant<std::monostate, std::u16string, std::int64_t, bool, AXRange, Rect, AXUIElement>;

// The accessibility interface of the desktop session: the platform's calls on
// element references. Without the process's accessibility trust every call fails
// with apiDisabled; a call on an application that does not answer waits at most
// the reference's messaging time-out and fails with cannotComplete. Main thread
// only.
class Accessibility {
public:
    static constexpr double kDefaultMessagingTimeout = 6;

    virtual ~Accessibility() = default;
    // The one the program's composition root installed; setShared(nullptr) puts
    // back an empty ScriptedAccessibility.
    static Accessibility& shared();
    static void setShared(std::shared_ptr<Accessibility> accessibility);

    virtual AXUIElement createSystemWide() = 0;
    virtual AXUIElement createApplication(std::int32_t processIdentifier) = 0;
    virtual AXError setMessagingTimeout(AXUIElement& element, double seconds) = 0;
    virtual AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                       AXAttributeValue& value) = 0;
    virtual AXError copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                    const AXAttributeValue& parameter, AXAttributeValue& value) = 0;
    virtual AXError isAttributeSettable(const AXUIElement& element, std::string_view attribute, bool& settable) = 0;
    virtual AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                      const AXAttributeValue& value) = 0;
};

// Reads a value as text, number, range or rectangle; nothing for another type.
std::optional<std::u16string> axText(const AXAttributeValue& value);
std::optional<std::int64_t> axNumber(const AXAttributeValue& value);
std::optional<AXRange> axRange(const AXAttributeValue& value);
std::optional<Rect> axRect(const AXAttributeValue& value);
std::optional<AXUIElement> axElement(const AXAttributeValue& value);

}  // namespace sivo
