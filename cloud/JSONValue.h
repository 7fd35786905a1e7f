#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

// Any JSON value, kept as it arrived: the shape of a meeting track's
// transcription result is the gateway's choice, so it is carried untyped.
// Objects compare by their set of members, whatever order they came in.
class JSONValue {
public:
    using Object = std::map<std::string, JSONValue>;
    using Array = std::vector<JSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    enum class Kind { object, array, string, number, boolean, null };

    // A reply holds the value somewhere inside it, so nesting is capped well
    // below what would exhaust the stack while decoding or destroying it.
    static constexpr int maxDepth = 64;

    JSONValue() = default;
    JSONValue(Object object) : kind_(Kind::object), object_(std::move(object)) {}
    JSONValue(Array array) : kind_(Kind::array), array_(std::move(array)) {}
    JSONValue(std::string text) : kind_(Kind::string), string_(std::move(text)) {}
    JSONValue(const char* text) : kind_(Kind::string), string_(text) {}
    JSONValue(double number) : kind_(Kind::number), number_(number) {}
    JSONValue(bool flag) : kind_(Kind::boolean), boolean_(flag) {}
    JSONValue(Null) {}

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::null; }

    // The payload of the matching case, or nothing.
    const Object* object() const { return kind_ == Kind::object ? &object_ : nullptr; }
    const Array* array() const { return kind_ == Kind::array ? &array_ : nullptr; }
    const std::string* string() const { return kind_ == Kind::string ? &string_ : nullptr; }
    const double* number() const { return kind_ == Kind::number ? &number_ : nullptr; }
    const bool* boolean() const { return kind_ == Kind::boolean ? &boolean_ : nullptr; }

    // The member `key` of an object, or nothing.
    const JSONValue* member(std::string_view key) const;

    // Decoding from parsed JSON: every number becomes a double, a boolean stays a
    // flag. Fails with "未知 JSON 值" for a number that is not finite, and with
    // "JSON 嵌套过深" past `depthLeft` levels of arrays and objects.
    static Result<JSONValue> fromJSON(const nlohmann::json& json, int depthLeft = maxDepth);
    // Parses and decodes bytes; the depth is checked before parsing.
    static Result<JSONValue> parse(std::string_view bytes, int depthLeft = maxDepth);

    nlohmann::json toJSON() const;
    // Compact JSON text. Fails for text that is not UTF-8.
    Result<std::string> encoded() const;

    // Same case and equal payload; objects by their members, in any order.
    bool operator==(const JSONValue& other) const;

private:
    // One field per case rather than a variant: only the field of `kind_` is used.
    Kind kind_ = Kind::null;
    Object object_;
    Array array_;
    std::string string_;
    double number_ = 0;
    bool boolean_ = false;
};

}  // namespace sivo
