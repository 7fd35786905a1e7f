#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/GatewayBatchRecognizer.h"
#include "platform/base/Color.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/View.h"
#include "shell/chrome/Tunable.h"
#include "shell/dotmatrix/LedStrip.h"
#include "shell/dotmatrix/PixelSprite.h"

namespace sivo {

// What stands in the middle of the voice meter: a recognition model's logo, or the
// meeting-recording decoration.
struct VoiceMeterCenterpiece {
    std::optional<VoiceASRModel> model;
    static VoiceMeterCenterpiece asrModel(VoiceASRModel m) { return {m}; }
    static VoiceMeterCenterpiece meetingDecoration() { return {}; }
    bool operator==(const VoiceMeterCenterpiece& other) const {
        return model.has_value() == other.model.has_value() && (!model || *model == *other.model);
    }
};

// The voice page's LED strip: bars of LED segments bounce across its width on
// synthetic waves (the microphone is never read), around the chosen recognition
// model's logo. When the model changes the bars over the logo rise and cover it,
// the logo swaps underneath, and they fall back to reveal the new one.
struct VoiceMeter {
    double height = 0;
    double tabDot = 0;
    double uiScale = 1;
    Color ledGreen;
    VoiceMeterCenterpiece centerpiece;
    // Whether it redraws by itself every frame: its page is the current one.
    bool live = true;

    struct Metrics {
        Tunable<double> meterPixel{"voiceMeter.meterPixel", 1.0, {0.5, 3}, 0.05};
        Tunable<double> meterPixelFill{"voiceMeter.meterPixelFill", 0.72, {0.1, 1}, 0.01};
        Tunable<double> meterBarCols{"voiceMeter.meterBarCols", 5.0, {1, 12}, 1};
        Tunable<double> meterSpeed{"voiceMeter.meterSpeed", 2.2, {0, 8}, 0.1};
        Tunable<double> meterPeak{"voiceMeter.meterPeak", 0.8, {0, 1}, 0.01};
        Tunable<Color> meterBarColor{"voiceMeter.meterBarColor", Color::srgb(0.34, 0.56, 0.46)};
        Tunable<Color> meterPeakColor{"voiceMeter.meterPeakColor", Color::srgb(0.44, 0.78, 0.62)};
        Tunable<double> meterPeakHold{"voiceMeter.meterPeakHold", 0.24, {0, 1}, 0.01};
        Tunable<double> meterPeakDecay{"voiceMeter.meterPeakDecay", 1.1, {0, 4}, 0.05};
        Tunable<double> transitionRise{"voiceMeter.transitionRise", 0.32, {0.05, 2}, 0.01};
        Tunable<double> transitionFall{"voiceMeter.transitionFall", 0.38, {0.05, 2}, 0.01};
        Tunable<double> transitionPeakLag{"voiceMeter.transitionPeakLag", 0.14, {0, 1}, 0.01};
        Tunable<double> transitionStagger{"voiceMeter.transitionStagger", 0.24, {0, 0.95}, 0.01};
        Tunable<double> logoScale{"voiceMeter.logoScale", 1.0, {0.5, 2}, 0.05};
        Tunable<double> logoClearance{"voiceMeter.logoClearance", 6.0, {0, 30}, 0.5};
        Tunable<double> logoOpacity{"voiceMeter.logoOpacity", 1.0, {0, 1}, 0.01};
        Tunable<double> logoGlow{"voiceMeter.logoGlow", 4.0, {0, 20}, 0.5};
    };
    Metrics metrics{};

    ui::ViewPtr body() const;
};

// The three sine waves one bar of the meter follows.
struct VoiceMeterWave {
    double fA = 0, fB = 0, fC = 0;
    double phA = 0, phB = 0, phC = 0;
    static VoiceMeterWave forBar(int n);
};

// The meter's state while it is shown (kept by the window between layouts): the
// model whose logo is drawn and the model transition.
struct VoiceMeterState {
    std::optional<VoiceASRModel> renderedASRModel;
    bool transitionActive = false;
    bool transitionReturning = false;
    std::optional<VoiceASRModel> transitionSourceModel;
    std::optional<VoiceASRModel> transitionTargetModel;
    AnimatedValue transitionBody;
    AnimatedValue transitionPeak;

    // The centerpiece whose synchronising task was started last, and that task.
    std::optional<VoiceMeterCenterpiece> taskKey;
    CancellationSource task;
    LoopHandle step;
    std::function<void()> redraw;

    void resetTransition(bool clearRendered);
    ~VoiceMeterState() {
        task.cancel();
        step.cancel();
    }
};

class VoiceMeterView final : public LedStripView {
public:
    explicit VoiceMeterView(VoiceMeter meter);
    const char* kind() const override { return "voiceMeter"; }
    void place(const Rect& frame, ui::LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    void drawReach(Canvas& canvas) const override;

    struct Logo {
        const PixelSprite* sprite = nullptr;
        std::string accessibilityLabel;
    };
    Logo visibleLogo() const;
    const VoiceMeterState& state() const { return *state_; }
    // Rows of segments and number of bars at the laid-out size.
    int rows() const;
    int bars() const;
    // A bar's level on the waves at wave time `tau`, and its held peak.
    double level(const VoiceMeterWave& wave, double tau) const;
    double heldMeterLevel(const VoiceMeterWave& wave, double tau, double current) const;

    // What one bar shows in a frame: its lit segments stacked from the bottom and
    // the row of its peak segment (−1: none).
    struct Bar {
        int index = 0;
        double x0 = 0;
        int lit = 0;
        Color segmentColor;
        double segmentHeight = 0;
        int peakRow = -1;
        Color peakColor;
        double peakHeight = 0;
    };
    // The bars drawn at `seconds` since the reference date, the transition read at
    // loop time `now`; bars kept off the logo are left out.
    std::vector<Bar> frameBars(double seconds, double now) const;
    // One frame, the canvas's origin at the strip's top-left corner.
    void drawFrame(Canvas& canvas, double seconds, double now) const;

protected:
    void describe(nlohmann::json& j) const override;

private:
    static void synchronizeCenterpiece(const std::shared_ptr<VoiceMeterState>& state, VoiceMeterCenterpiece centerpiece,
                                       const VoiceMeter::Metrics& metrics, CancellationToken token);
    static void animateModelTransition(const std::shared_ptr<VoiceMeterState>& state, VoiceASRModel model,
                                       const VoiceMeter::Metrics& metrics, CancellationToken token);
    double zoneWidth(const PixelSprite& sprite) const;
    double staggered(double base, double progress) const;

    VoiceMeter meter_;
    std::shared_ptr<VoiceMeterState> state_;
    Size size_;
};

}  // namespace sivo
