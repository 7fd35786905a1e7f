#pragma once

#include <string>
#include <string_view>

namespace sivo {

// Translate-while-typing: while the mode is on, committed text collects in a draft
// instead of reaching the client; Return translates the draft and commits the
// translation. A plain value: each input returns an Effect for the owner to carry
// out, and the value itself touches nothing.
class TranslateInputMode {
public:
    struct Effect {
        enum class Kind {
            requestTranslate,  // start translating `text` (the draft)
            commitOriginal,    // insert `text` as typed
            commitTranslated,  // insert the translated `text`
            updateDisplay,     // redraw the draft
            cancelTranslate,   // stop the running translation
            none,              // nothing; the key is consumed
            passthrough,       // the key goes on to the client
        };
        Kind kind = Kind::none;
        std::string text;  // only for the three cases that carry text

        static Effect requestTranslate(std::string text) { return {Kind::requestTranslate, std::move(text)}; }
        static Effect commitOriginal(std::string text) { return {Kind::commitOriginal, std::move(text)}; }
        static Effect commitTranslated(std::string text) { return {Kind::commitTranslated, std::move(text)}; }
        static Effect updateDisplay() { return {Kind::updateDisplay, {}}; }
        static Effect cancelTranslate() { return {Kind::cancelTranslate, {}}; }
        static Effect none() { return {Kind::none, {}}; }
        static Effect passthrough() { return {Kind::passthrough, {}}; }

        bool operator==(const Effect&) const = default;
    };

    bool isOn() const { return isOn_; }
    const std::string& draft() const { return draft_; }
    bool isTranslating() const { return isTranslating_; }

    Effect toggle();
    Effect append(std::string_view text);
    // Removes the draft's last user-perceived character (a grapheme cluster).
    Effect backspace();
    Effect enter();
    Effect escape();
    Effect finishTranslate(std::string_view translated);
    Effect failTranslate();
    void reset();

    bool operator==(const TranslateInputMode&) const = default;

private:
    // Turns the mode off; the draft, if any, goes to the client as typed.
    Effect leave();

    // Whenever the mode is off the draft is empty and nothing is being translated.
    bool isOn_ = false;
    std::string draft_;
    bool isTranslating_ = false;
};

}  // namespace sivo
