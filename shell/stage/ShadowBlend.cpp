#include "shell/stage/ShadowBlend.h"

namespace sivo {

std::string_view rawValue(ShadowBlend blend) {
    switch (blend) {
        case ShadowBlend::normal: return "正常";
        case ShadowBlend::multiply: return "正片叠底";
        case ShadowBlend::screen: return "滤色";
        case ShadowBlend::overlay: return "叠加";
        case ShadowBlend::softLight: return "柔光";
        case ShadowBlend::plusLighter: return "加亮";
        case ShadowBlend::plusDarker: return "加深";
    }
    return {};
}

std::optional<ShadowBlend> shadowBlend(std::string_view raw) {
    for (auto blend : kAllShadowBlends)
        if (rawValue(blend) == raw) return blend;
    return std::nullopt;
}

}  // namespace sivo
