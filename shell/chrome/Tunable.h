#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/base/Color.h"

namespace sivo {

// A view's named layout or appearance value. The program reads every tunable value
// as its default: the name, range and step are accepted and dropped.
template <class Value>
struct Tunable {
    // Produces the current value (main thread).
    std::function<Value()> read;

    Tunable(std::string_view /*name*/, Value value, std::pair<Value, Value> /*range*/,
            std::optional<Value> /*step*/ = std::nullopt)
        : read([value] { return value; }) {}
    Tunable(std::string_view /*name*/, Value value) : read([value] { return value; }) {}

    Value wrappedValue() const { return read(); }
    operator Value() const { return read(); }
};

}  // namespace sivo
