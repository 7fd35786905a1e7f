#include "platform/desktop/Accessibility.h"

#include <chrono>
#include <thread>

#include "platform/base/MainLoop.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/ipc/Workspace.h"

namespace sivo {

namespace {

constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
constexpr std::string_view kFocusedApplication = "AXFocusedApplication";

std::shared_ptr<Accessibility>& slot() {
    static std::shared_ptr<Accessibility> instance = std::make_shared<Accessibility>();
    return instance;
}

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

}  // namespace

// MARK: - AXUIElement

bool AXUIElement::operator==(const AXUIElement& other) const {
    if (!ref_ || !other.ref_) return ref_ == other.ref_;
    if (ref_->systemWide || other.ref_->systemWide) return ref_->systemWide == other.ref_->systemWide;
    if (ref_->node || other.ref_->node) return ref_->node == other.ref_->node;
    return ref_->pid == other.ref_->pid;
}

std::int32_t AXUIElement::processIdentifier() const { return ref_ ? ref_->pid : 0; }

bool AXUIElement::isSystemWide() const { return ref_ && ref_->systemWide; }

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

// MARK: - Accessibility

Accessibility& Accessibility::shared() { return *slot(); }

void Accessibility::setShared(std::shared_ptr<Accessibility> accessibility) {
    slot() = accessibility ? std::move(accessibility) : std::make_shared<Accessibility>();
}

AXUIElement Accessibility::createSystemWide() {
    auto ref = std::make_shared<AXUIElement::Ref>();
    ref->systemWide = true;
    return AXUIElement(std::move(ref));
}

AXUIElement Accessibility::createApplication(std::int32_t processIdentifier) {
    auto ref = std::make_shared<AXUIElement::Ref>();
    ref->pid = processIdentifier;
    if (auto found = applications_.find(processIdentifier); found != applications_.end())
        ref->node = found->second.element;
    return AXUIElement(std::move(ref));
}

AXUIElement Accessibility::reference(std::shared_ptr<AccessibleElement> element) {
    auto ref = std::make_shared<AXUIElement::Ref>();
    ref->pid = element ? element->processIdentifier() : 0;
    ref->node = std::move(element);
    return AXUIElement(std::move(ref));
}

Accessibility::Application& Accessibility::application(std::int32_t processIdentifier) {
    Application& app = applications_[processIdentifier];
    if (!app.element) {
        app.processIdentifier = processIdentifier;
        app.element = std::make_shared<AccessibleElement>(processIdentifier);
    }
    return app;
}

AXError Accessibility::setMessagingTimeout(AXUIElement& element, double seconds) {
    ++calls_;
    if (!element || seconds < 0) return ax_error::illegalArgument;
    element.ref_->timeout = seconds;
    return ax_error::success;
}

AXError Accessibility::reach(const AXUIElement& element, const std::function<AXError(Application*)>& call) {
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

AXError Accessibility::focusedElement(AXUIElement& out) {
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

AXError Accessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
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
        if (!element.ref_->node) return ax_error::invalidUIElement;
        return element.ref_->node->copy(attribute, value);
    });
}

AXError Accessibility::copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                       const AXAttributeValue& parameter, AXAttributeValue& value) {
    return reach(element, [&](Application* app) -> AXError {
        if (!app) return ax_error::parameterizedAttributeUnsupported;
        if (!element.ref_->node) return ax_error::invalidUIElement;
        return element.ref_->node->copyParameterized(attribute, parameter, value);
    });
}

AXError Accessibility::isAttributeSettable(const AXUIElement& element, std::string_view attribute, bool& settable) {
    return reach(element, [&](Application* app) -> AXError {
        settable = false;
        if (!app) return ax_error::success;
        if (!element.ref_->node) return ax_error::invalidUIElement;
        if (element.ref_->node == app->element && isTreeSwitch(attribute))
            settable = app->switches.contains(attribute);
        else
            settable = element.ref_->node->isSettable(attribute);
        return ax_error::success;
    });
}

AXError Accessibility::setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                         const AXAttributeValue& value) {
    return reach(element, [&](Application* app) -> AXError {
        if (!app) return ax_error::attributeUnsupported;
        if (!element.ref_->node) return ax_error::invalidUIElement;
        if (element.ref_->node == app->element && isTreeSwitch(attribute)) {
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
        return element.ref_->node->setValue(attribute, value);
    });
}

// MARK: - Values

std::optional<std::u16string> axText(const AXAttributeValue& value) {
    if (const auto* text = std::get_if<std::u16string>(&value)) return *text;
    return std::nullopt;
}

std::optional<std::int64_t> axNumber(const AXAttributeValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    return std::nullopt;
}

std::optional<AXRange> axRange(const AXAttributeValue& value) {
    if (const auto* range = std::get_if<AXRange>(&value)) return *range;
    return std::nullopt;
}

std::optional<Rect> axRect(const AXAttributeValue& value) {
    if (const auto* rect = std::get_if<Rect>(&value)) return *rect;
    return std::nullopt;
}

std::optional<AXUIElement> axElement(const AXAttributeValue& value) {
    if (const auto* element = std::get_if<AXUIElement>(&value)) return *element;
    return std::nullopt;
}

}  // namespace sivo
