#pragma once

#include <cstdint>
#include <functional>

#include "platform/desktop/InputEvent.h"

namespace sivo {

// Where the session's keyboard and pointer events come from and where the program's
// own synthetic ones go: what the InputRouter runs on.
class EventStream {
public:
    using Sink = std::function<void(InputEvent event)>;

    virtual ~EventStream() = default;

    // Every event of the session, from now on, goes to `sink` on the main loop.
    virtual void monitor(Sink sink) = 0;
    // While grabbed, presses and releases of the key (with any modifiers) come to
    // this program first; the router hands on to the application only what its taps
    // let pass.
    virtual void grabKey(std::uint16_t keyCode) = 0;
    virtual void ungrabKey(std::uint16_t keyCode) = 0;
    // A synthetic event into the session, as the frontmost application will see it;
    // safe from any thread.
    // It keeps its source mark (InputEvent::kSivoUserData), by which the program
    // knows its own events when they come back.
    virtual void inject(InputEvent event) = 0;
};

}  // namespace sivo
