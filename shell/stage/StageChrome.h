#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/graphics/Animation.h"
#include "platform/graphics/Path.h"
#include "platform/ui/View.h"
#include "shell/dotmatrix/PixelSprite.h"
#include "shell/stage/StageConstants.h"

namespace sivo {

// The stage's chrome around the keyboard: each page's large title with its faint
// Latin word and the pager dots, the small dark display screen whose pixel tabs
// glow in LED green and wipe from one page to the next under a dithered brush, the
// glass gloss the pointer lights, and the toast. Pure views of the values given.
// The stage's shared measures come from StageConstants; what only the chrome uses is here.
struct StageChrome : StageConstants {
    StageChrome() = delete;

    static constexpr double s = keyboardScale;
    static constexpr double bezelRadius = 3.5 * s;
    static constexpr double tabDot = tabDotBase * s;
    static constexpr double tabDotFill = 0.82;
    static constexpr double titleSize = titleSizeBase * s;  // 79.8 pt

    static Color ledGreen() { return Color::srgb(0.52, 1, 0.8); }
    static Color brandBlue() { return Color::srgb(18 / 255.0, 76 / 255.0, 254 / 255.0); }
    // The 4 × 4 ordered-dithering matrix of the wipe's brush.
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

    // One page's heading: its title, the Latin word beside it and the pager dots.
    struct Header {
        std::string title;
        std::string titleLatin;
        bool corner = false;
        int pageCount = 1;
        int currentPage = 0;
        std::function<void(int)> selectPage;
    };
    // The title and the upper-cased Latin word on one baseline.
    static ui::ViewPtr titleCluster(const std::string& title, const std::string& latin, double size);
    struct TitleMetrics {
        Size cn;
        Size latin;
    };
    // Each text's size as the platform font sets it, the Latin word upper-cased.
    static TitleMetrics titleClusterMetrics(const std::string& title, const std::string& latin, double size);
    // A column of dots, the current page's in brand blue; a click on one selects it.
    static ui::ViewPtr pagerRail(int pageCount, int currentPage, std::function<void(int)> selectPage);
    // The heading laid over a stage of `stage` size for a page whose keyboard rests
    // at `originX` with the board's top at `boardTop`: beside the keyboard's left
    // edge on a typing page; on a corner page the title turned a quarter clockwise at
    // the stage's right edge and the dots hanging under the board's right end.
    static ui::ViewPtr heroHeader(const Header& header, double originX, double boardTop, Size stage);

    // One feature's tab on the screen.
    struct Tab {
        std::string title;
        const PixelSprite* icon = nullptr;
        bool active = false;
        // The language switch without a key: dimmer, with a red cross.
        bool unbound = false;
        std::function<void()> select;
    };
    static ui::ViewPtr featureTab(const Tab& tab);
    // A page's tabs, from the screen's leading edge on a typing page and from its
    // trailing edge on a corner page; `decoration` (may be null) takes the free width
    // at the left. Takes clicks only while its page is current.
    static ui::ViewPtr tabRow(const std::vector<Tab>& tabs, ui::ViewPtr decoration, bool hasDecoration, bool corner,
                              bool current);

    // The display screen of `size`: bezel, dark glass, the tab row of the lower page
    // (and while `progress` lies strictly between 0 and 1 the wipe to the upper
    // page's row), the brush and the gloss. `screen` is its rectangle in the stage,
    // where `pointer` lies.
    struct Screen {
        Rect screen;
        ui::ViewPtr lowerRow;
        ui::ViewPtr upperRow;  // null when there is no next page
        double progress = 0;   // 0…1 from the lower page to the upper one
        Vector light{};        // the light vector at the screen's centre
        std::optional<Point> pointer;
        double lightPresence = 0;
    };
    static ui::ViewPtr displayScreen(const Screen& screen);
    // clamp(u × (1 + band) − band/2, 0, 1).
    static double wipePosition(double progress);
    // The brush over `w` × `h`: square pixels from sparse at the left to solid at
    // the right; with `joinRows`, each row's neighbouring pixels as one rectangle
    // (the same area in about half the rectangles).
    static Path brushSprite(double w, double h, bool joinRows = false);
    // The brush a wipe sweeps over a screen of `screen`'s size: thousands of cells,
    // the same in every frame of a wipe, so made once a size (the last size's kept).
    static std::shared_ptr<const Path> wipeBrush(Size screen);
    // The brush kept now, or null.
    static std::shared_ptr<const Path> keptWipeBrush();
    struct Glare {
        double x = 0;
        double opacity = 0;
    };
    // Where the glare band stands across the screen and how bright it is.
    static Glare glareParams(const Rect& screen, std::optional<Point> pointer, double lightPresence);

    // The toast at the bottom centre of the stage; nothing without a text. It comes
    // and goes up from the bottom edge with a fade, in `animation`.
    static ui::ViewPtr toastOverlay(const std::optional<std::string>& toast, const Animation& animation);
};

}  // namespace sivo
