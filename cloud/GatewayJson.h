#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// Reading JSON that arrives from the gateway: nesting is capped before parsing,
// and numbers are range-checked before they become integers.
namespace sivo::gatewayjson {

inline constexpr int kMaxDepth = 64;

// The parsed value, or nothing when the bytes are not JSON (or not UTF-8) or nest
// deeper than `maxDepth` arrays and objects.
std::optional<nlohmann::json> parse(std::string_view bytes, int maxDepth = kMaxDepth);

// A JSON number as a signed 64-bit integer, the fraction dropped toward zero;
// nothing when it is not a number, not finite or outside the 64-bit range.
std::optional<std::int64_t> wholeInt64(const nlohmann::json& value);

// A JSON number as a finite double, else nothing.
std::optional<double> finiteNumber(const nlohmann::json& value);

}  // namespace sivo::gatewayjson
