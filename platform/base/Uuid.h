#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sivo {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    // Strict 8-4-4-4-12 hexadecimal form, either case; nothing else.
    static std::optional<Uuid> parse(std::string_view text);

    std::string upper() const;  // as written into JSON
    std::string lower() const;  // as used in paths

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

}  // namespace sivo
