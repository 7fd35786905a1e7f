#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/base/Result.h"
#include "platform/imk/InputMethodKit.h"

namespace sivo::ibus {

// The framework layer served to IBus: an engine named "sivo" whose every input
// context is one client of the server (its own controller, as any client). Runs on
// GLib's default main context, the programs' loop.
class IBusFrontend {
public:
    static constexpr const char* kEngineName = "sivo";

    // Connects to the IBus daemon (IBUS_ADDRESS, or the session's) and checks that no
    // other process serves `busName`; `onDisconnected` runs when the daemon goes away.
    static Result<std::unique_ptr<IBusFrontend>> connect(std::string busName, std::function<void()> onDisconnected);
    ~IBusFrontend();
    IBusFrontend(const IBusFrontend&) = delete;
    IBusFrontend& operator=(const IBusFrontend&) = delete;

    // The X screen the clients' windows are on; nothing without a display.
    std::optional<Size> screenSize() const;

    // Registers the engine and takes the bus name: from now on the daemon creates
    // input contexts' engines here, each a client of `server`.
    Result<void> serve(imk::Server& server);

    struct Impl;

private:
    explicit IBusFrontend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sivo::ibus
