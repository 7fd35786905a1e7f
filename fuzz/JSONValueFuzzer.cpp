// JSONValue: the untyped transcription result of a meeting track, as the gateway
// sends it and as the meeting folder keeps it.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "cloud/JSONValue.h"

using sivo::JSONValue;
using sivo::fuzz::shown;

namespace {

int depth(const JSONValue& value) {
    int deepest = 0;
    if (auto object = value.object())
        for (const auto& [key, member] : *object) deepest = std::max(deepest, depth(member));
    if (auto array = value.array())
        for (const auto& element : *array) deepest = std::max(deepest, depth(element));
    return deepest + (value.object() || value.array() ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = JSONValue::parse(bytes);
    if (!value) {
        FUZZ_CHECK(!value.error().message.empty(), "a refusal must say why: " + shown(bytes));
        return 0;
    }
    // Nesting past the cap is refused, never taken.
    FUZZ_CHECK(depth(*value) <= JSONValue::maxDepth, "too deep a value was taken: " + shown(bytes));
    FUZZ_CHECK(*value == *value, "a value must equal itself: " + shown(bytes));

    // What was read writes, reads back equal, and writes the same text again.
    auto text = value->encoded();
    FUZZ_CHECK(text.ok(), "a parsed value does not encode: " + shown(bytes));
    auto again = JSONValue::parse(*text);
    FUZZ_CHECK(again.ok(), "own text refused: " + shown(*text));
    FUZZ_CHECK(*again == *value, "round trip changed the value: " + shown(*text) + " from " + shown(bytes));
    FUZZ_CHECK(again->encoded().ok() && *again->encoded() == *text, "text not stable: " + shown(*text));
    FUZZ_CHECK(JSONValue::fromJSON(value->toJSON()).ok(), "own JSON refused: " + shown(bytes));
    return 0;
}
