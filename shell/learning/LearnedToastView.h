#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/SivoTheme.h"
#include "shell/learning/LearnedToastModel.h"

namespace sivo::learning {

// The learned-word toast's drawing: a glass capsule blooming from its centre with a
// symbol, the word area and an undo button. Each learned pair owns a slot of
// kSlot seconds: the recognised form shows alone for kHold seconds, cross-fades
// into the user's word over kSwap seconds while a band of light sweeps across, and
// the user's word stays for the rest of the slot; the last pair stays after its
// slot. Every frame is a function of the time, the model and the bloom.
struct LearnedToastView {
    static constexpr double kSlot = 3.8;
    static constexpr double kHold = 0.9;
    static constexpr double kSwap = 0.7;
    // The capsule's height, that of the voice display, and its padding.
    static constexpr double kHeight = 38;
    static constexpr double kSidePadding = 16;
    static constexpr double kSpacing = 10;
    static constexpr double kOvershootSlack = 16;

    const LearnedToastModel* model = nullptr;
    const BloomChoreographer* bloom = nullptr;
    SivoTheme theme;
    std::function<void()> onUndo;

    // Where the clock stands t seconds after the model's start.
    struct Clock {
        std::size_t index = 0;        // the pair shown
        double swap = 0;              // 0: the recognised form, 1: the user's word
        std::optional<double> sweep;  // the light's way across, 0…1; none: no light
        bool operator==(const Clock&) const = default;
    };
    Clock clock(double t) const;

    std::string symbolName() const;
    // The opacities of the pair at `index`'s two forms, and of the two notices.
    double oldOpacity(std::size_t index, const Clock& c) const;
    double newOpacity(std::size_t index, const Clock& c) const;

    // The view tree at `now` (seconds on the main loop's clock).
    ui::ViewPtr body(double now) const;

    // The light at sweep progress s on a canvas of `size`: drawn only strictly
    // between 0 and 1.
    static void sweepLight(Canvas& canvas, Size size, std::optional<double> s);
};

}  // namespace sivo::learning
