#include "platform/graphics/Canvas.h"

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

}  // namespace sivo
