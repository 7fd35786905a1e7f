#pragma once

#include <cstdint>
#include <string_view>

namespace sivo {

// What a language-model transform does with its text. Used like an enumeration
// (`TransformIntent::polish`, switch) with the lookup rule beside it.
class TransformIntent {
public:
    enum Value : std::uint8_t {
        polish,              // a raw voice transcript becomes the text to commit
        translate,           // a selection becomes its translation
        polishAndTranslate,  // a voice transcript is polished and only its translation kept
        define,              // a short dictionary card for one looked-up word
    };

    constexpr TransformIntent(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The lookup card's intent for a selection: a single Latin-script word of at
    // most 32 characters is defined, everything else is translated.
    static TransformIntent forLookup(std::string_view text);

private:
    Value value_;
};

}  // namespace sivo
