#include "platform/desktop/ScriptedEventStream.h"

#include "platform/base/MainLoop.h"

namespace sivo {

void ScriptedEventStream::inject(InputEvent event) {
    MainLoop::main().post([sink = sink_, event = std::move(event)] {
        if (sink) sink(event);
    });
}

}  // namespace sivo
