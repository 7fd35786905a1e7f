#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "core/transform/TransformLanguage.h"
#include "platform/base/Color.h"
#include "platform/ui/View.h"
#include "shell/chrome/Tunable.h"
#include "shell/dotmatrix/LedStrip.h"
#include "shell/dotmatrix/PixelSprite.h"
#include "shell/dotmatrix/RuntimePixelFont.h"

namespace sivo {

// Five numbers fixed per lit pixel of a greeting: when it leaves the greeting, when
// its particle appears, how far that travels across and up, and its size.
struct TranslationParticleNoise {
    double breakup = 0;      // [0, 1)
    double birth = 0;        // [0, 0.72)
    double inward = 0;       // [0.15, 1)
    double vertical = 0;     // [−1, 1)
    double scaleJitter = 0;  // [0, 1)
    bool operator==(const TranslationParticleNoise&) const = default;

    // The noise of the pixel in column x, row r of a lane's greeting.
    static TranslationParticleNoise at(int x, int r, bool rightLane);
};

struct TranslationTouchBarPixelMetrics {
    double pitch = 0;
    double dotSize = 0;
    double logoDot = 0;
    static TranslationTouchBarPixelMetrics forDot(double tabDot) { return {tabDot, tabDot * 0.82, tabDot}; }
};

enum class TranslationBannerLane { primary, secondary };

// The translation page's LED strip: the translation model's pixel logo glowing in
// the middle, the secondary language's greeting scrolling in from the right and
// crumbling into the logo, the primary one forming out of particles on its left
// and scrolling away as white dots.
struct TranslationTouchBar {
    double height = 0;
    double tabDot = 0;  // dot pitch, also the logo's cell
    double uiScale = 1;
    Color ledGreen;
    ChatCompletions::Provider llmProvider = ChatCompletions::Provider::deepSeek;
    TransformLanguage primary = TransformLanguage::simplifiedChinese();
    TransformLanguage secondary = TransformLanguage::english();
    // Whether it redraws by itself every frame: its page is the current one.
    bool live = true;

    struct Metrics {
        Tunable<double> fontRatio{"translationTouchBar.fontRatio", 1.0, {0.4, 1.6}, 0.05};
        Tunable<double> scrollSpeed{"translationTouchBar.scrollSpeed", 18.0, {0, 80}, 1};
        Tunable<double> sentenceGap{"translationTouchBar.sentenceGap", 0.8, {0, 4}, 0.1};
        Tunable<double> bannerOpacity{"translationTouchBar.bannerOpacity", 0.52, {0, 1}, 0.01};
        Tunable<double> fractureWidthBase{"translationTouchBar.fractureWidthBase", 34.0, {0, 120}, 1};
        Tunable<double> particleTravelXBase{"translationTouchBar.particleTravelXBase", 9.0, {0, 40}, 0.5};
        Tunable<double> particleTravelYBase{"translationTouchBar.particleTravelYBase", 5.0, {0, 40}, 0.5};
        Tunable<double> logoClearanceBase{"translationTouchBar.logoClearanceBase", 8.0, {0, 40}, 0.5};
        Tunable<double> logoOpacity{"translationTouchBar.logoOpacity", 1.0, {0, 1}, 0.01};
        Tunable<double> logoGlowBase{"translationTouchBar.logoGlowBase", 4.0, {0, 20}, 0.5};
    };
    Metrics metrics{};

    // "Hello, World" in the language of `code`; English for a code it does not know.
    static std::string helloWorld(const std::string& code);
    const PixelSprite& logo() const;
    // "当前翻译模型：" and the model's name.
    std::string accessibilityLabel() const;

    ui::ViewPtr body() const;
};

// The strip's view: it prepares both greetings when laid out and only walks the
// prepared columns when it draws.
class TranslationTouchBarView final : public LedStripView {
public:
    explicit TranslationTouchBarView(TranslationTouchBar bar);
    const char* kind() const override { return "translationTouchBar"; }
    void place(const Rect& frame, ui::LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    void drawReach(Canvas& canvas) const override;

    struct PreparedPoint {
        int row = 0;
        TranslationParticleNoise noise;
    };
    struct PreparedColumn {
        int x = 0;
        std::vector<PreparedPoint> points;
    };
    struct Lane {
        RuntimePixelPhrase phrase;
        std::vector<PreparedColumn> columns;
        int period = 1;  // columns between the starts of two copies
    };
    int rows() const { return rows_; }
    const Lane& lane(TranslationBannerLane which) const {
        return which == TranslationBannerLane::primary ? *left_ : *right_;
    }
    // The logo zone's edges (view coordinates from the strip's left edge).
    double zoneLeft() const { return zoneL_; }
    double zoneRight() const { return zoneR_; }

    // One frame at `seconds` since the reference date, the canvas's origin at the
    // strip's top-left corner.
    void drawFrame(Canvas& canvas, double seconds) const;

protected:
    void describe(nlohmann::json& j) const override;

private:
    static std::shared_ptr<const Lane> prepare(const std::string& greeting, TranslationBannerLane lane, int rows,
                                               double fontSize, int gap);
    void drawLane(Canvas& canvas, const Lane& lane, bool right, double offset) const;

    TranslationTouchBar bar_;
    TranslationTouchBarPixelMetrics px_;
    int rows_ = 0;
    std::shared_ptr<const Lane> left_, right_;
    double zoneL_ = 0, zoneR_ = 0, fracture_ = 0;
    Size size_;
    bool drawable_ = false;
};

}  // namespace sivo
