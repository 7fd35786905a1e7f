#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sivo {

// The key of a kept drawing, built field by field without printf (keys are made
// for every cap and kept drawing of every frame). A `fixed` field stands for the
// number to `places` decimals, so numbers that round alike share a key; an
// `exact` field for the number itself.
class DrawingKey {
public:
    explicit DrawingKey(std::string_view what);

    DrawingKey& fixed(double value, int places);
    DrawingKey& exact(double value);
    DrawingKey& number(long long value);
    DrawingKey& text(std::string_view value);
    // The bits of a fingerprint or an address, as hexadecimal.
    DrawingKey& bits(std::uint64_t value);

    const std::string& str() const& { return key_; }
    std::string str() && { return std::move(key_); }
    operator const std::string&() const& { return key_; }

private:
    std::string key_;
};

}  // namespace sivo
