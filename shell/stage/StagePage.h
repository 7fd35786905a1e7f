#pragma once

#include <string>
#include <vector>

#include "shell/stage/KeyFeature.h"

namespace sivo {

// Where a page stands the keyboard: a little left of the stage's centre with the
// captions at its left, or near the right edge, lifted, with the caption under it.
enum class StageVariant { typing, corner };

// What the display strip shows beside a page's tabs.
enum class StageTouchBarDecoration { none, voiceMeter, translation };

// One page of the drawn keyboard.
struct StagePage {
    StageVariant variant = StageVariant::typing;
    StageTouchBarDecoration touchBarDecoration = StageTouchBarDecoration::none;
    std::vector<KeyFeature> features;  // at least one; the first is the page's default
    std::string title;                 // "键入"
    std::string titleLatin;            // "Typing"
    bool operator==(const StagePage&) const = default;
};

// The input section's pages, in order: typing, voice, translation.
const std::vector<StagePage>& inputStagePages();

// The rotary knob's model for a feature: the options in knob order and the one
// selected.
struct Knob {
    std::vector<std::string> labels;
    int index = 0;
    bool operator==(const Knob&) const = default;
};

}  // namespace sivo
