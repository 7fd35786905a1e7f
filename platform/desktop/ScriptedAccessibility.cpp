#include "platform/desktop/ScriptedAccessibility.h"

#include <chrono>
#include <thread>

#include "platform/base/MainLoop.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/ipc/Workspace.h"

namespace sivo {

namespace {

constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
constexpr std::string_view kFocusedApplication = "AXFocusedApplication";

bool isTreeSwitch(std::string_view attribute) {
    return attribute == "AXManualAccessibility" || attribute == "AXEnhancedUserInterface";
}

// The main thread waits for an application that does not answer.
void block(double seconds) {
    if (auto* manual = dynamic_cast<ManualMainLoop*>(&MainLoop::main())) {
        manual->stall(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A reference into the scripted tree.
struct ScriptedHandle final : AXElementHandle {
    std::shared_ptr<AccessibleElement> node;  // null for the system-wide element
    std::int32_t pid = 0;
    bool systemWide = false;

    std::int32_t processIdentifier() const override { return pid; }
    bool isSystemWide() const override { return systemWide; }
    bool sameElement(const AXElementHandle& other) const override {
        const auto* scripted = dynamic_cast<const ScriptedHandle*>(&other);
        if (!scripted) return false;
        if (systemWide || scripted->systemWide) return systemWide == scripted->systemWide;
        if (node || scripted->node) return node == scripted->node;
        return pid == scripted->pid;
    }
};

const std::shared_ptr<AccessibleElement>& nodeOf(const AXUIElement& element) {
    static const std::shared_ptr<AccessibleElement> none;
    const auto* scripted = dynamic_cast<const ScriptedHandle*>(element.handle());
    return scripted ? scripted->node : none;
}

}  // namespace

// MARK: - AccessibleElement

void AccessibleElement::set(std::string_view attribute, AXAttributeValue value) {
    attributes_[std::string(attribute)] = [value = std::move(value)](AXAttributeValue& out) {
        out = value;
        return ax_error::success;
    };
}

void AccessibleElement::remove(std::string_view attribute) {
    if (auto found = attributes_.find(attribute); found != attributes_.end()) attributes_.erase(found);
}

void AccessibleElement::provide(std::string_view attribute, Getter getter) {
    attributes_[std::string(attribute)] = std::move(getter);
}

void AccessibleElement::provideParameterized(std::string_view attribute, ParameterizedGetter getter) {
    parameterized_[std::string(attribute)] = std::move(getter);
}

void AccessibleElement::fail(std::string_view attribute, AXError error) {
    attributes_[std::string(attribute)] = [error](AXAttributeValue&) { return error; };
}

void AccessibleElement::makeSettable(std::string_view attribute, Setter setter, std::function<bool()> when) {
    setters_[std::string(attribute)] = Settable{std::move(setter), std::move(when)};
}

AXError AccessibleElement::copy(std::string_view attribute, AXAttributeValue& value) const {
    auto found = attributes_.find(attribute);
    if (found == attributes_.end() || !found->second) return ax_error::attributeUnsupported;
    return found->second(value);
}

AXError AccessibleElement::copyParameterized(std::string_view attribute, const AXAttributeValue& parameter,
                                             AXAttributeValue& value) const {
    auto found = parameterized_.find(attribute);
    if (found == parameterized_.end() || !found->second) return ax_error::parameterizedAttributeUnsupported;
    return found->second(parameter, value);
}

bool AccessibleElement::isSettable(std::string_view attribute) const {
    auto found = setters_.find(attribute);
    return found != setters_.end() && (!found->second.when || found->second.when());
}

AXError AccessibleElement::setValue(std::string_view attribute, const AXAttributeValue& value) {
    if (!isSettable(attribute)) return ax_error::attributeUnsupported;
    const Setter& setter = setters_.find(attribute)->second.setter;
    return setter ? setter(value) : ax_error::success;
}

// MARK: - ScriptedAccessibility

AXUIElement ScriptedAccessibility::createSystemWide() {
    auto handle = std::make_shared<ScriptedHandle>();
    handle->systemWide = true;
    return AXUIElement(std::move(handle));
}

AXUIElement ScriptedAccessibility::createApplication(std::int32_t processIdentifier) {
    auto handle = std::make_shared<ScriptedHandle>();
    handle->pid = processIdentifier;
    if (auto found = applications_.find(processIdentifier); found != applications_.end())
        handle->node = found->second.element;
    return AXUIElement(std::move(handle));
}

AXUIElement ScriptedAccessibility::reference(std::shared_ptr<AccessibleElement> element) {
    auto handle = std::make_shared<ScriptedHandle>();
    handle->pid = element ? element->processIdentifier() : 0;
    handle->node = std::move(element);
    return AXUIElement(std::move(handle));
}

ScriptedAccessibility::Application& ScriptedAccessibility::application(std::int32_t processIdentifier) {
    Application& app = applications_[processIdentifier];
    if (!app.element) {
        app.processIdentifier = processIdentifier;
        app.element = std::make_shared<AccessibleElement>(processIdentifier);
    }
    return app;
}

AXError ScriptedAccessibility::setMessagingTimeout(AXUIElement& element, double seconds) {
    ++calls_;
    if (!element || seconds < 0) return ax_error::illegalArgument;
    element.handle()->messagingTimeout = seconds;
    return ax_error::success;
}

AXError ScriptedAccessibility::reach(const AXUIElement& element, const std::function<AXError(Application*)>& call) {
    ++calls_;
    if (!AccessibilityTrust::shared().isTrusted()) return ax_error::apiDisabled;
    if (!element) return ax_error::illegalArgument;
    Application* app = nullptr;
    if (!element.isSystemWide()) {
        auto found = applications_.find(element.processIdentifier());
        if (found == applications_.end()) return ax_error::invalidUIElement;
        app = &found->second;
        if (app->hung) {
            const double timeout = element.messagingTimeout();
            block(timeout > 0 ? timeout : kDefaultMessagingTimeout);
            return ax_error::cannotComplete;
        }
    }
    return call(app);
}

AXError ScriptedAccessibility::focusedElement(AXUIElement& out) {
    const auto front = Workspace::shared().frontmostApplication();
    if (!front) return ax_error::noValue;
    auto found = applications_.find(front->processIdentifier);
    if (found == applications_.end()) return ax_error::noValue;
    Application& app = found->second;
    if (app.buildsTreeOnDemand && (!app.treeReadyAt || MainLoop::main().now() < *app.treeReadyAt))
        return ax_error::noValue;
    if (!app.focused) return ax_error::noValue;
    out = reference(app.focused);
    return ax_error::success;
}

AXError ScriptedAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                  AXAttributeValue& value) {
    return reach(element, [&](Application* app) -> AXError {
        if (!app) {
            // The system-wide element asks the frontmost application, which may hang.
            const auto front = Workspace::shared().frontmostApplication();
            auto found = front ? applications_.find(front->processIdentifier) : applications_.end();
            if (found != applications_.end() && found->second.hung) {
                const double timeout = element.messagingTimeout();
                block(timeout > 0 ? timeout : kDefaultMessagingTimeout);
                return ax_error::cannotComplete;
            }
            if (attribute == kFocusedUIElement) {
                AXUIElement focused;
                const AXError error = focusedElement(focused);
                if (error == ax_error::success) value = focused;
                return error;
            }
            if (attribute == kFocusedApplication) {
                if (found == applications_.end()) return ax_error::noValue;
                value = reference(found->second.element);
                return ax_error::success;
            }
            return ax_error::attributeUnsupported;
        }
        if (!nodeOf(element)) return ax_error::invalidUIElement;
        return nodeOf(element)->copy(attribute, value);
    });
}

AXError ScriptedAccessibility::copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                               const AXAttributeValue& parameter,
                                                               AXAttributeValue& value) {
    return reach(element, [&](Application* app) -> AXError {
        if (!app) return ax_error::parameterizedAttributeUnsupported;
        if (!nodeOf(element)) return ax_error::invalidUIElement;
        return nodeOf(element)->copyParameterized(attribute, parameter, value);
    });
}

AXError ScriptedAccessibility::isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                                   bool& settable) {
    return reach(element, [&](Application* app) -> AXError {
        settable = false;
        if (!app) return ax_error::success;
        if (!nodeOf(element)) return ax_error::invalidUIElement;
        if (nodeOf(element) == app->element && isTreeSwitch(attribute))
            settable = app->switches.contains(attribute);
        else
            settable = nodeOf(element)->isSettable(attribute);
        return ax_error::success;
    });
}

AXError ScriptedAccessibility::setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                 const AXAttributeValue& value) {
    return reach(element, [&](Application* app) -> AXError {
        if (!app) return ax_error::attributeUnsupported;
        if (!nodeOf(element)) return ax_error::invalidUIElement;
        if (nodeOf(element) == app->element && isTreeSwitch(attribute)) {
            if (!app->switches.contains(attribute)) return ax_error::attributeUnsupported;
            const auto* on = std::get_if<bool>(&value);
            if (!on) return ax_error::illegalArgument;
            if (*on) {
                app->switchedOn.insert(std::string(attribute));
                if (app->buildsTreeOnDemand && !app->treeReadyAt)
                    app->treeReadyAt = MainLoop::main().now() + app->treeDelay;
            }
            return ax_error::success;
        }
        return nodeOf(element)->setValue(attribute, value);
    });
}

}  // namespace sivo
