#pragma once

#include <cstdint>

// The X11 key symbols the engine takes for keys that have no printable character
// (printable ASCII keys are their own code points).
namespace sivo::keysym {

inline constexpr std::int32_t backSpace = 0xFF08;
inline constexpr std::int32_t tab = 0xFF09;
inline constexpr std::int32_t returnKey = 0xFF0D;
inline constexpr std::int32_t escape = 0xFF1B;
inline constexpr std::int32_t home = 0xFF50;
inline constexpr std::int32_t left = 0xFF51;
inline constexpr std::int32_t up = 0xFF52;
inline constexpr std::int32_t right = 0xFF53;
inline constexpr std::int32_t down = 0xFF54;
inline constexpr std::int32_t prior = 0xFF55;  // Page Up
inline constexpr std::int32_t next = 0xFF56;   // Page Down
inline constexpr std::int32_t end = 0xFF57;
inline constexpr std::int32_t shiftL = 0xFFE1;
inline constexpr std::int32_t shiftR = 0xFFE2;
inline constexpr std::int32_t controlL = 0xFFE3;
inline constexpr std::int32_t controlR = 0xFFE4;
inline constexpr std::int32_t capsLock = 0xFFE5;
inline constexpr std::int32_t altL = 0xFFE9;
inline constexpr std::int32_t altR = 0xFFEA;
inline constexpr std::int32_t superL = 0xFFEB;
inline constexpr std::int32_t superR = 0xFFEC;

}  // namespace sivo::keysym
