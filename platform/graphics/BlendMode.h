#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sivo {

// How a layer's colours join those under it. All but `plusDarker` are Cairo's own
// operators (`plusLighter` is its saturating add); `plusDarker` (S + D − 1 on opaque
// colours, floored at 0) is done on the pixels.
enum class BlendMode { normal, multiply, screen, overlay, softLight, plusLighter, plusDarker };
// The lower-camel name of a blend mode (display lists and layout dumps).
const char* blendModeName(BlendMode blend);

inline constexpr std::array<BlendMode, 7> kAllBlendModes = {
    BlendMode::normal,    BlendMode::multiply,    BlendMode::screen,     BlendMode::overlay,
    BlendMode::softLight, BlendMode::plusLighter, BlendMode::plusDarker,
};

// The names the settings show: "正常", "正片叠底", "滤色", "叠加", "柔光", "加亮", "加深".
std::string_view rawValue(BlendMode blend);
std::optional<BlendMode> blendMode(std::string_view rawValue);

}  // namespace sivo
