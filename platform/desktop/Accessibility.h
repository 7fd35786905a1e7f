#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

class AccessibleElement;

// A reference to an element of another application (or the system-wide element).
// Copies share the reference and its messaging time-out; two references to one
// element compare equal.
class AXUIElement {
public:
    AXUIElement() = default;
    explicit operator bool() const { return ref_ != nullptr; }
    bool operator==(const AXUIElement& other) const;

    std::int32_t processIdentifier() const;
    bool isSystemWide() const;
    // Seconds a call on this reference may wait for its application; 0 is the
    // system's default.
    double messagingTimeout() const { return ref_ ? ref_->timeout : 0; }

private:
    friend class Accessibility;
    struct Ref {
        std::shared_ptr<AccessibleElement> node;  // null for the system-wide element
        std::int32_t pid = 0;
        bool systemWide = false;
        double timeout = 0;
    };
    explicit AXUIElement(std::shared_ptr<Ref> ref) : ref_(std::move(ref)) {}
    std::shared_ptr<Ref> ref_;
};

// An attribute's value: nothing, text (UTF-16), a number, a flag, a range or a
// rectangle (both "AXValue" types), or an element.
using AXAttributeValue = std::variant<std::monostate, std::u16string, std::int64_t, bool, AXRange, Rect, AXUIElement>;

// One element of the scripted tree: its attributes, stored or computed on demand,
// parameterised attributes, and which attributes can be set.
class AccessibleElement : public std::enable_shared_from_this<AccessibleElement> {
public:
    using Getter = std::function<AXError(AXAttributeValue& value)>;
    using ParameterizedGetter = std::function<AXError(const AXAttributeValue& parameter, AXAttributeValue& value)>;
    using Setter = std::function<AXError(const AXAttributeValue& value)>;

    explicit AccessibleElement(std::int32_t processIdentifier) : pid_(processIdentifier) {}
    std::int32_t processIdentifier() const { return pid_; }

    // A stored value; set() again replaces it, remove() forgets the attribute.
    void set(std::string_view attribute, AXAttributeValue value);
    void remove(std::string_view attribute);
    // A value computed at every copy.
    void provide(std::string_view attribute, Getter getter);
    void provideParameterized(std::string_view attribute, ParameterizedGetter getter);
    // Copying the attribute fails with `error`.
    void fail(std::string_view attribute, AXError error);
    // The attribute can be set (while `when` answers true, when given); `setter`
    // decides what a new value does.
    void makeSettable(std::string_view attribute, Setter setter, std::function<bool()> when = nullptr);

    AXError copy(std::string_view attribute, AXAttributeValue& value) const;
    AXError copyParameterized(std::string_view attribute, const AXAttributeValue& parameter,
                              AXAttributeValue& value) const;
    bool isSettable(std::string_view attribute) const;
    AXError setValue(std::string_view attribute, const AXAttributeValue& value);

private:
    std::int32_t pid_;
    std::map<std::string, Getter, std::less<>> attributes_;
    std::map<std::string, ParameterizedGetter, std::less<>> parameterized_;
    struct Settable {
        Setter setter;
        std::function<bool()> when;
    };
    std::map<std::string, Settable, std::less<>> setters_;
};

// The accessibility interface of the desktop session, kept in this process: the
// platform's calls on element references, over a tree that tests and tools script
// (applications by process identifier, each with its own element and focused
// element). The system-wide element's focused element is that of the workspace's
// frontmost application. Without the process's accessibility trust every call
// fails with apiDisabled. A hung application answers nothing: each call on its
// elements costs the reference's messaging time-out on the main loop's clock and
// fails with cannotComplete. Main thread only.
class Accessibility {
public:
    static constexpr double kDefaultMessagingTimeout = 6;

    static Accessibility& shared();
    static void setShared(std::shared_ptr<Accessibility> accessibility);

    // The platform's calls.
    AXUIElement createSystemWide();
    AXUIElement createApplication(std::int32_t processIdentifier);
    AXError setMessagingTimeout(AXUIElement& element, double seconds);
    AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute, AXAttributeValue& value);
    AXError copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                            const AXAttributeValue& parameter, AXAttributeValue& value);
    AXError isAttributeSettable(const AXUIElement& element, std::string_view attribute, bool& settable);
    AXError setAttributeValue(const AXUIElement& element, std::string_view attribute, const AXAttributeValue& value);

    // One application of the scripted tree.
    struct Application {
        std::int32_t processIdentifier = 0;
        // The application's own element ("AXManualAccessibility" and
        // "AXEnhancedUserInterface" are set there).
        std::shared_ptr<AccessibleElement> element;
        std::shared_ptr<AccessibleElement> focused;
        bool hung = false;
        // Which of the two switches the application takes; setting any other fails.
        std::set<std::string, std::less<>> switches;
        // A browser-like application builds its tree only once a switch is on: until
        // then (and for `treeDelay` seconds after) it reports no focused element.
        bool buildsTreeOnDemand = false;
        double treeDelay = 0.1;
        std::optional<double> treeReadyAt;
        // The switches set to true so far.
        std::set<std::string, std::less<>> switchedOn;
    };
    // The application with this process identifier, made on first use.
    Application& application(std::int32_t processIdentifier);
    bool hasApplication(std::int32_t processIdentifier) const { return applications_.contains(processIdentifier); }
    void removeApplication(std::int32_t processIdentifier) { applications_.erase(processIdentifier); }
    // A reference to an element of the tree (tests), as a copied attribute gives it.
    static AXUIElement reference(std::shared_ptr<AccessibleElement> element);

    // Calls made so far (each of the platform's calls above counts one).
    int calls() const { return calls_; }

private:
    // Runs `call` against the element's application: apiDisabled without trust,
    // invalidUIElement for a gone application, the time-out for a hung one.
    AXError reach(const AXUIElement& element, const std::function<AXError(Application*)>& call);
    AXError focusedElement(AXUIElement& out);

    std::map<std::int32_t, Application> applications_;
    int calls_ = 0;
};

// Reads a value as text, number, range or rectangle; nothing for another type.
std::optional<std::u16string> axText(const AXAttributeValue& value);
std::optional<std::int64_t> axNumber(const AXAttributeValue& value);
std::optional<AXRange> axRange(const AXAttributeValue& value);
std::optional<Rect> axRect(const AXAttributeValue& value);
std::optional<AXUIElement> axElement(const AXAttributeValue& value);

}  // namespace sivo
