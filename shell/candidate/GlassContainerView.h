#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Path.h"
#include "platform/ui/GlassEffectView.h"
#include "shell/candidate/StageNode.h"

namespace sivo {

// The glass container: its glass views are drawn as one material, and shapes closer
// than the container's spacing run together through a liquid neck.
class GlassContainerView final : public StageNode {
public:
    explicit GlassContainerView(double spacing) : spacing_(spacing) {}
    const char* kind() const override { return "glassContainer"; }
    std::vector<std::shared_ptr<ui::GlassEffectView>> glasses;  // capsule first, then the buds
    void sync() { children_.assign(glasses.begin(), glasses.end()); }

    // The shapes, each as a rounded rectangle, and the necks between the capsule and
    // each bud that comes close.
    std::vector<Path> shapes(std::vector<Path>* necks) const;

    void draw(Canvas& canvas) const override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    // Whether a glass of this key was drawn lately; notes it when not.
    static bool seenBefore(const std::string& key);
    static void drawMaterial(Canvas& canvas, const Path& all, const std::vector<Path>& pieces, bool clear,
                             const std::optional<Color>& tint);
    double spacing_;
};

}  // namespace sivo
