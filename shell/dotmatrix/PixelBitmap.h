#pragma once

#include "platform/base/Color.h"
#include "platform/ui/View.h"
#include "shell/dotmatrix/PixelSprite.h"

namespace sivo {

// A dot-matrix sprite drawn as round dots: dot × width wide and dot × 13 high.
struct PixelBitmap {
    PixelSprite sprite;
    double dot = 1;
    double dotFill = 1;
    Color color;

    ui::ViewPtr body() const;
};

}  // namespace sivo
