#include "platform/desktop/Accessibility.h"

#include "platform/desktop/ScriptedAccessibility.h"

namespace sivo {

namespace {

std::shared_ptr<Accessibility>& slot() {
    static std::shared_ptr<Accessibility> instance = std::make_shared<ScriptedAccessibility>();
    return instance;
}

}  // namespace

Accessibility& Accessibility::shared() { return *slot(); }

void Accessibility::setShared(std::shared_ptr<Accessibility> accessibility) {
    slot() = accessibility ? std::move(accessibility) : std::make_shared<ScriptedAccessibility>();
}

bool AXUIElement::operator==(const AXUIElement& other) const {
    if (!handle_ || !other.handle_) return handle_ == other.handle_;
    return handle_->sameElement(*other.handle_);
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
