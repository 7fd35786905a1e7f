#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/desktop/Accessibility.h"

namespace sivo {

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

// The accessibility interface kept in this process, over a tree that tests and tools script
// (applications by process identifier, each with its own element and focused
// element). The system-wide element's focused element is that of the workspace's
// frontmost application. Without the process's accessibility trust every call
// fails with apiDisabled. A hung application answers nothing: each call on its
// elements costs the reference's messaging time-out on the main loop's clock and
// fails with cannotComplete. Main thread only.
class ScriptedAccessibility final : public Accessibility {
public:
    // The platform's calls.
    AXUIElement createSystemWide() override;
    AXUIElement createApplication(std::int32_t processIdentifier) override;
    AXError setMessagingTimeout(AXUIElement& element, double seconds) override;
    AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                               AXAttributeValue& value) override;
    AXError copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                            const AXAttributeValue& parameter, AXAttributeValue& value) override;
    AXError isAttributeSettable(const AXUIElement& element, std::string_view attribute, bool& settable) override;
    AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                              const AXAttributeValue& value) override;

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

}  // namespace sivo
