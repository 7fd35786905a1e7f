#pragma once

#include <functional>
#include <optional>

#include "core/prefs/MeetingHotkey.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/View.h"
#include "shell/stage/KeyCap.h"
#include "shell/stage/KeyFeature.h"
#include "shell/stage/KeyboardKeyID.h"

namespace sivo {

class KeyboardStage;

// The drawn keyboard itself: the chrome board, the dark key well and the key caps
// with their light, state colours, legends and click areas. Everything is a pure
// function of the stage's state; positions are in stage coordinates.

// What one drawing pass needs to colour the caps for a feature.
struct KeycapRenderInputs {
    KeyFeature feature = KeyFeature::switchLanguage;
    KeyboardKeySet boundKeys;
    KeyboardKeySet candidateKeys;
    std::optional<MeetingHotkeyParts> meetingParts;
    std::optional<MeetingHotkeyModifier> meetingDraftModifier;
};

// The meeting feature draws the hot key (or the half-made one) instead of bindings;
// every other feature draws its bound keys and its candidate keys.
KeycapRenderInputs keycapRenderInputs(KeyFeature feature, const KeyboardKeySet& boundKeys,
                                      const MeetingHotkey& meetingHotkey,
                                      std::optional<MeetingHotkeyModifier> meetingDraftModifier);
KeycapRenderInputs keycapRenderInputs(const KeyboardStage& stage, KeyFeature feature);

// How one cap is drawn: bound (blue, or green for the hot key's character), a
// candidate (tinted blue, or green for the hot key's characters) or plain.
struct KeycapVisualState {
    enum class Kind { plain, candidate, bound };
    Kind kind = Kind::plain;
    bool meetingCharacter = false;
    bool isBound() const { return kind == Kind::bound; }
    bool operator==(const KeycapVisualState&) const = default;
};
KeycapVisualState keycapVisualState(const KeyCap& cap, const KeycapRenderInputs& inputs);

// The pointer's light over the stage: where the pointer is (stage coordinates) and
// how strongly its light shows (0…1).
struct KeyLight {
    std::optional<Point> pointer;
    double presence = 0;
};

// The direction from a point toward the light (y down) and its attenuation: from
// the top left at the floor with no pointer, toward the pointer at full presence.
struct LightVector {
    double dx = 0, dy = 0, attent = 0;
};
LightVector lightVector(Point p, const KeyLight& light);
// How much a plateau glows under the pointer: 0 without one, 1 with the pointer on it.
double plateauLit(const Rect& plateau, const KeyLight& light);

// Draws one cap into `rect` (stage coordinates): shadow, skirt, inner light and
// shade, plateau with its light, shade, gradient and glow, and the tint.
void drawKeycap(Canvas& canvas, const KeyCap& cap, const Rect& rect, const KeyLight& light,
                const KeycapRenderInputs& inputs);

// Every cap of the key grid whose top-left corner is `origin`, as drawKeycap draws
// each in table order; on a pixel canvas the caps' new images are made together.
void drawKeycaps(Canvas& canvas, Point origin, const KeyLight& light, const KeycapRenderInputs& inputs);

// The views, each filling the stage it is given the size of. `origin` is the key
// grid's top-left corner.
// The black well behind the 15 × 5 unit grid.
ui::ViewPtr keyContainer(Point origin);
// The chrome board around the strip and the keys; its edge light follows the
// pointer's light, animated as `presence` animates.
ui::ViewPtr board(double originX, double boardTop, double contentH, std::optional<Point> pointer,
                  ui::Animated presence);
// Where board() places the board, in stage coordinates.
Rect boardFrame(double originX, double boardTop, double contentH);
// The board as board() draws it under `light`, in its own coordinates (`frame` from
// boardFrame: its size, and its place, which the light and kept images follow).
void drawBoard(Canvas& canvas, const Rect& frame, const KeyLight& light);
// The caps (redrawn for every value of an animating `presence`), a click area over
// every cap that is interactive for the feature, and the legends on top.
ui::ViewPtr keyboardStack(Point origin, const KeycapRenderInputs& inputs, std::optional<Point> pointer,
                          ui::Animated presence, std::function<void(const KeyboardKeyID&)> tap);
// One cap's legends, filling its plateau.
ui::ViewPtr keyLabel(const KeyCap& cap, bool selected, bool interactive);

}  // namespace sivo
