#pragma once

#include <cstdint>

#include "platform/desktop/KeyInjector.h"

namespace sivo {

// Command+C and Command+V, down and up, posted on the shared InputRouter.
class ScriptedKeyInjector final : public KeyInjector {
public:
    static constexpr std::uint16_t kKeyC = 8;
    static constexpr std::uint16_t kKeyV = 9;

    void copy() override { postChord(kKeyC); }
    void paste() override { postChord(kKeyV); }

private:
    static void postChord(std::uint16_t virtualKey);
};

}  // namespace sivo
