#include "platform/desktop/ScriptedKeyInjector.h"

#include <string>

#include "platform/desktop/InputEvent.h"
#include "platform/desktop/InputRouter.h"

namespace sivo {

void ScriptedKeyInjector::postChord(std::uint16_t virtualKey) {
    const std::string characters = virtualKey == kKeyC ? "c" : virtualKey == kKeyV ? "v" : "";
    for (bool down : {true, false}) {
        InputEvent event = InputEvent::keyboard(virtualKey, down, event_flags::command, characters);
        event.setIntegerValueField(event_field::eventSourceUserData, InputEvent::kSivoUserData);
        InputRouter::shared().post(std::move(event));
    }
}

}  // namespace sivo
