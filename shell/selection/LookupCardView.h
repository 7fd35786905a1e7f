#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/ViewKit.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/SivoTheme.h"

namespace sivo::selection {

// What the lookup card shows below the looked-up text.
struct LookupCardState {
    enum class Kind {
        result,   // the language model's definition or translation, shown unchanged
        failure,  // a failure text
        loading,  // the request is running
    };
    Kind kind = Kind::loading;
    std::string text;  // the result or the failure; empty while loading

    static LookupCardState result(std::string text) { return {Kind::result, std::move(text)}; }
    static LookupCardState failure(std::string message) { return {Kind::failure, std::move(message)}; }
    static LookupCardState loading() { return {}; }
    bool operator==(const LookupCardState&) const = default;
};

// The lookup card: a small grey line with the looked-up text and below it the
// loading line, the result or the failure, in a glass card that blooms out of a
// ball. Rebuilt for every state; it keeps nothing itself.
struct LookupCardView {
    static constexpr double kWideWidth = 360;
    // More characters than this (in the source or the body) make the card wide.
    static constexpr std::size_t kNarrowCharacters = 24;
    static constexpr double kBallDiameter = 30;
    static constexpr double kCornerRadius = 14;
    static constexpr double kHorizontalPadding = 14;
    static constexpr double kVerticalPadding = 10;
    static constexpr double kSpacing = 6;
    static constexpr const char* kLoadingText = "翻译中…";

    std::string source;
    LookupCardState state;
    const BloomChoreographer* bloom = nullptr;
    SivoTheme theme;

    // A fixed width of kWideWidth instead of the content's own: a long source, a
    // long body or a body of several lines.
    bool wide() const;
    ui::ViewPtr body() const;
};

}  // namespace sivo::selection
