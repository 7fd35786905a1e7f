#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace sivo {

// A two-way binding: reads and writes a value that someone else owns (the settings
// view's state). Views write through it and then call their callback, which reads
// the value again.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // Reads and writes `value` in place; it must outlive the binding.
    static Binding to(T& value) {
        return {[&value] { return value; }, [&value](const T& v) { value = v; }};
    }
    // A binding to a value of its own (previews and tests).
    static Binding constant(T value) {
        auto held = std::make_shared<T>(std::move(value));
        return {[held] { return *held; }, [held](const T& v) { *held = v; }};
    }

    // An unset binding reads as the type's default value where it has one.
    T operator()() const {
        if constexpr (std::is_default_constructible_v<T>) {
            if (!get) return T{};
        }
        return get();
    }
    void write(const T& value) const {
        if (set) set(value);
    }
};

}  // namespace sivo
