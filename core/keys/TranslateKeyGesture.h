#pragma once

#include <limits>
#include <variant>

namespace sivo {

// The translate key acts on a quick double tap. The double window runs from the
// first press to the second press; a very short press that also starts right after
// a release is a bounce (a ghost) and does not count. Times are seconds on the key
// events' monotonic clock.
class TranslateKeyGesture {
public:
    enum class Action { fire, none };

    double tapWindow;     // longest hold that is still a tap (inclusive)
    double doubleWindow;  // longest time from first press to second press (inclusive)
    double ghostWindow;   // a ghost is shorter than this and began less than this after a release
    double lastKeyUp = -std::numeric_limits<double>::infinity();

    TranslateKeyGesture(double tapWindow, double doubleWindow, double ghostWindow)
        : tapWindow(tapWindow), doubleWindow(doubleWindow), ghostWindow(ghostWindow) {}

    void keyDown(double at);
    Action keyUp(double at);
    // Another key intervened: forget the taps so far (the last release stays known).
    void reset() { state_ = Idle{}; }

    bool operator==(const TranslateKeyGesture&) const = default;

private:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct FirstDown {
        double at;
        bool operator==(const FirstDown&) const = default;
    };
    struct FirstUp {
        double downAt;
        bool operator==(const FirstUp&) const = default;
    };
    struct SecondDown {
        double firstDownAt;
        double at;
        bool operator==(const SecondDown&) const = default;
    };
    using State = std::variant<Idle, FirstDown, FirstUp, SecondDown>;

    State state_ = Idle{};
};

}  // namespace sivo
