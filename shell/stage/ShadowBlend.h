#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sivo {

// The blend mode of one drawing layer of the stage.
enum class ShadowBlend { normal, multiply, screen, overlay, softLight, plusLighter, plusDarker };

inline constexpr std::array<ShadowBlend, 7> kAllShadowBlends = {
    ShadowBlend::normal,    ShadowBlend::multiply,    ShadowBlend::screen,     ShadowBlend::overlay,
    ShadowBlend::softLight, ShadowBlend::plusLighter, ShadowBlend::plusDarker,
};

// "正常", "正片叠底", "滤色", "叠加", "柔光", "加亮", "加深".
std::string_view rawValue(ShadowBlend blend);
std::optional<ShadowBlend> shadowBlend(std::string_view rawValue);

}  // namespace sivo
