#include "platform/graphics/BlendMode.h"

namespace sivo {

const char* blendModeName(BlendMode blend) {
    switch (blend) {
        case BlendMode::normal: return "normal";
        case BlendMode::multiply: return "multiply";
        case BlendMode::screen: return "screen";
        case BlendMode::overlay: return "overlay";
        case BlendMode::softLight: return "softLight";
        case BlendMode::plusLighter: return "plusLighter";
        case BlendMode::plusDarker: return "plusDarker";
    }
    return "normal";
}

std::string_view rawValue(BlendMode blend) {
    switch (blend) {
        case BlendMode::normal: return "正常";
        case BlendMode::multiply: return "正片叠底";
        case BlendMode::screen: return "滤色";
        case BlendMode::overlay: return "叠加";
        case BlendMode::softLight: return "柔光";
        case BlendMode::plusLighter: return "加亮";
        case BlendMode::plusDarker: return "加深";
    }
    return {};
}

std::optional<BlendMode> blendMode(std::string_view raw) {
    for (auto blend : kAllBlendModes)
        if (rawValue(blend) == raw) return blend;
    return std::nullopt;
}

}  // namespace sivo
