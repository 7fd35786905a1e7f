#pragma once

#include <cstdint>
#include <string_view>

#include "platform/desktop/Accessibility.h"

namespace sivo::x11 {
class X11Connection;
}

namespace sivo::atspi {

// The accessibility interface on AT-SPI (libatspi, the session's accessibility bus).
// The system-wide element's focused element is the accessible with the focused
// state in the active window of the application that owns the X display's active
// window (the window manager's, else the input focus); without one, the first
// application with an active window. Elements are the applications' accessibles;
// AT-SPI's character offsets are told as UTF-16 units at this edge, and its window
// coordinates as the screen's (from the window's place on the X display). Text is
// replaced through EditableText where the application has it and the element is
// editable. Every call waits at most the element's messaging time-out (the default
// one when it has none): one that gets no answer in time fails with cannotComplete,
// and a gone application with invalidUIElement. Without the process's accessibility
// trust every call fails with apiDisabled. Main thread only.
class ATSPIAccessibility final : public Accessibility {
public:
    // `display`: where the applications' windows are; without it no rectangles.
    explicit ATSPIAccessibility(x11::X11Connection* display = nullptr);
    ~ATSPIAccessibility() override;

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

    // The desktop's applications are looked at in this many of their accessibles at
    // most when the focused one is searched.
    static constexpr int kSearchLimit = 4000;

private:
    x11::X11Connection* display_;
};

}  // namespace sivo::atspi
