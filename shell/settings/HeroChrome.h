#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"
#include "shell/settings/SettingsSection.h"
#include "shell/settings/SettingsTheme.h"

namespace sivo {

// The film grain laid over the settings window: one grey noise tile, made once per
// process from our own seeded noise and repeated at its natural size.
struct FilmGrain {
    FilmGrain() = delete;
    static const Image& tile();
    // Uniform colour noise turned grey by its luminance (opaque), `side` pixels square.
    static Image makeTile(int side);
};

// The glow: a blurred disc in the glow colour, drawn once per appearance and then
// reused by every frame.
struct GlowDisc {
    GlowDisc() = delete;
    // The disc with room for its blur around it, centred in the image.
    static const Image& image(Appearance appearance, const SettingsTheme& theme = SettingsTheme());
    static Image render(Appearance appearance, const SettingsTheme& theme);
    // The image's side in points.
    static double side(const SettingsTheme& theme) { return theme.glowDiameter + 4 * theme.glowBlur; }
};

// An animated number handed to `content` in steps of `step` counted from its target:
// the end of a spring's tail, closer to rest than anyone can see, is drawn as at
// rest, so the window stops redrawing what it moves long before the spring settles.
ui::ViewPtr steppedTowardTarget(ui::Animated value, double step, std::function<ui::ViewPtr(double)> content);

// The canvas under both screens: the colour gradient, the glow at `glowCenterY`
// (animated with the navigation) and the grain, clipped to 620 × height.
ui::ViewPtr settingsBackground(double height, ui::Animated glowCenterY, const SettingsTheme& theme);

// A glass pill of the navigation cluster.
struct NavButton {
    std::string title;
    std::string icon;
    bool selected = false;
    bool compact = false;
    bool hovering = false;
    std::function<void()> action;
    std::function<void(bool)> hover;
    ui::ViewPtr body(const SettingsTheme& theme) const;
};

// The three section buttons; scaled to 0.58 when compact.
struct NavCluster {
    std::optional<SettingsSection> selected;
    bool compact = false;
    std::function<void(SettingsSection)> tap;
    // Which button the pointer is over, and its changes.
    std::optional<SettingsSection> hovered;
    std::function<void(SettingsSection, bool)> hover;
    ui::ViewPtr body(const SettingsTheme& theme) const;

    struct Item {
        SettingsSection section;
        const char* title;
        const char* icon;
    };
    static const std::vector<Item>& items();
};

// A small square button in the top bar's trailing corner, with a tooltip.
struct CornerButton {
    std::string icon;
    std::string help;
    bool hovering = false;
    std::function<void()> action;
    std::function<void(bool)> hover;
    ui::ViewPtr body(const SettingsTheme& theme) const;
};

}  // namespace sivo
