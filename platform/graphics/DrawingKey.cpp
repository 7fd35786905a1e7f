#include "platform/graphics/DrawingKey.h"

#include <charconv>
#include <cmath>

namespace sivo {

namespace {

constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

template <typename T, typename... Format>
void append(std::string& key, T value, Format... format) {
    char digits[40];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, format...).ptr;
    key += '|';
    key.append(digits, end);
}

}  // namespace

DrawingKey::DrawingKey(std::string_view what) {
    key_.reserve(what.size() + 64);
    key_ = what;
}

DrawingKey& DrawingKey::fixed(double value, int places) {
    const double scaled = value * kPowers[places < 0 ? 0 : places > 8 ? 8 : places];
    // Past what a whole number holds (or not a number) the value stands as it is.
    if (std::isfinite(scaled) && std::abs(scaled) < 9e15)
        append(key_, static_cast<long long>(std::llround(scaled)));
    else
        exact(value);
    return *this;
}

DrawingKey& DrawingKey::exact(double value) {
    append(key_, value, std::chars_format::hex);
    return *this;
}

DrawingKey& DrawingKey::number(long long value) {
    append(key_, value);
    return *this;
}

DrawingKey& DrawingKey::text(std::string_view value) {
    key_ += '|';
    key_ += value;
    return *this;
}

DrawingKey& DrawingKey::bits(std::uint64_t value) {
    append(key_, value, 16);
    return *this;
}

}  // namespace sivo
