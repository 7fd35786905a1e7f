#include "shell/stage/StageKnob.h"

#include <algorithm>
#include <cmath>

#include "shell/stage/StageConstants.h"

namespace sivo {

namespace {

std::string composeLabel(AsciiSwitchAction action) {
    switch (action) {
        case AsciiSwitchAction::commitText: return "候选";
        case AsciiSwitchAction::commitCode: return "字母";
        case AsciiSwitchAction::clear: return "清空";
        case AsciiSwitchAction::noop: return "—";
    }
    return "—";
}

template <class T>
int positionOf(const std::vector<T>& all, const T& value) {
    const auto found = std::find(all.begin(), all.end(), value);
    return found == all.end() ? 0 : static_cast<int>(found - all.begin());
}

template <class T>
const T& clampedAt(const std::vector<T>& all, int index) {
    return all[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(all.size()) - 1))];
}

std::vector<AsciiSwitchAction> composeChoices() {
    return {kAsciiSwitchComposeChoices.begin(), kAsciiSwitchComposeChoices.end()};
}

// Writes `value` when it differs from the bound one, then calls `apply`.
template <class T>
void choose(KeyboardStage& stage, const Binding<T>& binding, const T& value, const std::function<void()>& apply) {
    if (!binding.get || binding.get() == value) return;
    binding.write(value);
    stage.bindingChanged(knobSpring());
    if (apply) apply();
}

}  // namespace

std::optional<Knob> knobModel(const KeyboardStage& stage) {
    const auto& in = stage.inputs();
    switch (stage.currentFeature()) {
        case KeyFeature::switchLanguage: {
            Knob knob;
            const auto choices = composeChoices();
            for (auto action : choices) knob.labels.push_back(composeLabel(action));
            knob.index = positionOf(choices, in.langCompose());
            return knob;
        }
        case KeyFeature::capsLock: return Knob{{"关", "开"}, in.capsLock() ? 1 : 0};
        case KeyFeature::candidates:
            return Knob{{"3", "4", "5", "6", "7", "8", "9"}, std::clamp(in.pageSize(), 3, 9) - 3};
        case KeyFeature::voiceInput: {
            Knob knob;
            const auto models = VoiceASRModel::allCases();
            for (auto model : models) knob.labels.emplace_back(model.title());
            // The model has no default; an unset binding shows the first one.
            knob.index = in.asrModel.get ? positionOf(models, in.asrModel.get()) : 0;
            return knob;
        }
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice:
        case KeyFeature::translateLanguage: {
            Knob knob;
            const auto providers = ChatCompletions::allCases();
            for (auto provider : providers) knob.labels.push_back(ChatCompletions::title(provider));
            knob.index = positionOf(providers, in.llmProvider());
            return knob;
        }
        case KeyFeature::tips:
        case KeyFeature::fuzzyPinyin:
        case KeyFeature::meetingRecording: return std::nullopt;
    }
    return std::nullopt;
}

void setPageSize(KeyboardStage& stage, int n) {
    const auto& in = stage.inputs();
    choose(stage, in.pageSize, std::clamp(n, 3, 9), in.applyCandidates);
}

void setKnob(KeyboardStage& stage, int index) {
    const auto& in = stage.inputs();
    switch (stage.currentFeature()) {
        case KeyFeature::candidates: setPageSize(stage, index + 3); return;
        case KeyFeature::capsLock: choose(stage, in.capsLock, index > 0, in.apply); return;
        case KeyFeature::switchLanguage:
            choose(stage, in.langCompose, clampedAt(composeChoices(), index), in.apply);
            return;
        case KeyFeature::voiceInput:
            choose(stage, in.asrModel, clampedAt(VoiceASRModel::allCases(), index), in.applyASRModel);
            return;
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice:
        case KeyFeature::translateLanguage:
            choose(stage, in.llmProvider, clampedAt(ChatCompletions::allCases(), index), in.applyLLMProvider);
            return;
        case KeyFeature::tips:
        case KeyFeature::fuzzyPinyin:
        case KeyFeature::meetingRecording: return;
    }
}

std::optional<int> knobIndexAt(Point location, double diameter, int count) {
    if (count < 2) return std::nullopt;
    const double c = diameter / 2;
    const double dx = location.x - c, dy = location.y - c;
    if (dx * dx + dy * dy <= 1) return std::nullopt;
    const double sweep = 3 * M_PI / 4;
    const double theta = std::clamp(std::atan2(dx, -dy), -sweep, sweep);
    // Halves round away from zero, as the angle never falls below the first option.
    return static_cast<int>(std::round((theta + sweep) / (2 * sweep) * (count - 1)));
}

void dragKnob(KeyboardStage& stage, Point location) {
    const auto knob = knobModel(stage);
    if (!knob) return;
    const double diameter = StageConstants::knobDiameter * StageConstants::keyboardScale;
    if (auto index = knobIndexAt(location, diameter, static_cast<int>(knob->labels.size()))) setKnob(stage, *index);
}

double knobGripAngle(int index, int count) {
    if (count < 2) return 0;
    return static_cast<double>(index) / (count - 1) * (3 * M_PI / 2) - 3 * M_PI / 4;
}

}  // namespace sivo
