#pragma once

#include <optional>
#include <string>

#include "core/engineconfig/AsciiSwitchAction.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "platform/ui/View.h"
#include "shell/stage/KeyboardStage.h"

namespace sivo {

// What the stage tells about each feature: the pill lines and fuzzy chips of the
// typing features, the knob's one-line hint, the caption blocks of typing and
// corner pages with the excluded-apps row and the language pickers, and where
// they stand.
struct StageCaptions {
    // A row of prefix, a white pill text on a blue capsule, and suffix.
    static ui::ViewPtr pillLine(const std::string& prefix, const std::string& pill, const std::string& suffix,
                                double fontSize);
    static ui::ViewPtr composeActionLine(AsciiSwitchAction action, double fontSize);
    // A click toggles the pair (as it was when drawn) and applies.
    static ui::ViewPtr fuzzyChip(KeyboardStage& stage, FuzzyPinyinPair pair);
    // The fuzzy chip rows, in the order they are shown.
    static const std::vector<std::vector<FuzzyPinyinPair>>& fuzzyRows();
    // The caption of a typing feature; nothing for the others.
    static ui::ViewPtr knobCaptionView(KeyboardStage& stage, KeyFeature feature);

    static std::optional<std::string> knobHint(KeyFeature feature);
    // The measured height of the hint row beside the knob (0 without a hint).
    static double hintRowHeight(KeyFeature feature);
    // The voice and translate keys by name; without a slot "右 Option" and
    // "右 Command".
    static std::string voiceKeyName(const KeyboardStage& stage);
    static std::string translateKeyName(const KeyboardStage& stage);

    // The block left of the keyboard on a typing page: `originX` is the key grid's
    // left edge, `top` the board's top plus 7 s.
    static ui::ViewPtr knobCaptionLabel(KeyboardStage& stage, double originX, double top, KeyFeature feature);
    // Its frame in stage coordinates, for a hint row of `hintHeight`.
    static Rect knobCaptionFrame(double originX, double top, KeyFeature feature, double hintHeight);

    // The lines under the board on a corner page.
    static ui::ViewPtr captionBody(KeyboardStage& stage, KeyFeature feature);
    static ui::ViewPtr languagePickers(KeyboardStage& stage);
    static ui::ViewPtr bottomCaption(KeyboardStage& stage, double originX, double kbW, double boardBottom,
                                     KeyFeature feature);
    // The hint over the knob on a corner page; nothing for a feature without a hint.
    static ui::ViewPtr cornerKnobHint(double originX, double kbW, double boardTop, KeyFeature feature);
    // Where the corner caption's top-left corner stands.
    static Point bottomCaptionOrigin(double originX, double kbW, double boardBottom);
    // The corner hint row's bottom-trailing corner, for a board whose top is `boardTop`.
    static Point cornerKnobHintCorner(double originX, double kbW, double boardTop, KeyFeature feature);
};

}  // namespace sivo
