#pragma once

#include <cstdint>
#include <set>

#include "platform/desktop/EventStream.h"

namespace sivo {

// The event stream kept in this process: tests and tools dispatch the hardware's
// events on the router themselves; an injected event comes back through the sink
// on the main loop. A grab only records the key: every event runs through the
// router's taps either way.
class ScriptedEventStream final : public EventStream {
public:
    void monitor(Sink sink) override { sink_ = std::move(sink); }
    void grabKey(std::uint16_t keyCode) override { grabbed_.insert(keyCode); }
    void ungrabKey(std::uint16_t keyCode) override { grabbed_.erase(keyCode); }
    void inject(InputEvent event) override;

    bool isGrabbed(std::uint16_t keyCode) const { return grabbed_.contains(keyCode); }

private:
    Sink sink_;
    std::set<std::uint16_t> grabbed_;
};

}  // namespace sivo
