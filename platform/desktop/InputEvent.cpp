#include "platform/desktop/InputEvent.h"

namespace sivo {

InputEvent InputEvent::keyboard(std::uint16_t keyCode, bool keyDown, std::uint64_t flags, std::string characters) {
    InputEvent e;
    e.type_ = keyDown ? event_type::keyDown : event_type::keyUp;
    e.setIntegerValueField(event_field::keyboardEventKeycode, keyCode);
    e.flags_ = flags;
    e.characters_ = std::move(characters);
    return e;
}

InputEvent InputEvent::flagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    InputEvent e;
    e.type_ = event_type::flagsChanged;
    e.setIntegerValueField(event_field::keyboardEventKeycode, keyCode);
    e.flags_ = flags;
    return e;
}

InputEvent InputEvent::mouse(std::uint32_t type, Point location) {
    InputEvent e;
    e.type_ = type;
    e.location_ = location;
    return e;
}

std::int64_t InputEvent::integerValueField(int field) const {
    auto found = fields_.find(field);
    return found == fields_.end() ? 0 : found->second;
}

void InputEvent::setIntegerValueField(int field, std::int64_t value) {
    if (value == 0)
        fields_.erase(field);
    else
        fields_[field] = value;
}

}  // namespace sivo
