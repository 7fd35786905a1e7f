#pragma once

#include <cstdint>

namespace sivo {

// Where HotKeyService registers its combinations with the session: a key code and a
// Carbon modifier mask, held for this program until released. Presses of a held
// combination reach the service through HotKeyService::take().
class HotKeyBackend {
public:
    virtual ~HotKeyBackend() = default;
    // False when another program of the session holds the combination.
    virtual bool grab(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    virtual void release(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
};

}  // namespace sivo
