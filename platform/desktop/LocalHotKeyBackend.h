#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "platform/desktop/HotKeyBackend.h"

namespace sivo {

// The session's combinations kept in this process: the programs of the session are
// the service's event targets, and the router's dispatch hands each event to the
// service first.
class LocalHotKeyBackend final : public HotKeyBackend {
public:
    bool grab(std::uint32_t keyCode, std::uint32_t modifiers) override {
        return held_.insert({keyCode, modifiers}).second;
    }
    void release(std::uint32_t keyCode, std::uint32_t modifiers) override { held_.erase({keyCode, modifiers}); }

private:
    std::set<std::pair<std::uint32_t, std::uint32_t>> held_;
};

}  // namespace sivo
