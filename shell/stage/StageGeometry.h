#pragma once

#include <vector>

#include "platform/base/Geometry.h"
#include "shell/stage/StagePage.h"

namespace sivo {

// Where the drawn keyboard stands for a stage of a given size, animated page
// position t and corner blend c (0 typing layout, 1 corner layout). Every length is
// the base value times the stage scale 1.33.
struct StageGeometry {
    Size size;
    int pageCount = 1;
    double t = 0;  // page position
    double c = 0;  // corner blend

    double unit = 0;           // key unit, 43.89
    double keyboardWidth = 0;  // 15 units, 658.35
    double stripHeight = 0;    // 20 s
    double stripGap = 0;       // 6 s, strip to keys
    double keyRowsHeight = 0;  // 5 units
    double contentHeight = 0;  // 191 s
    double boardHeight = 0;    // 205 s, 272.65
    double boardTop = 0;       // G
    double keyboardLeft = 0;   // Q
    Point stripCenter;
    Point keyGridOrigin;      // (Q, G + 33 s)
    int lowerPage = 0;        // i0
    int upperPage = 0;        // i1
    int nearestPage = 0;      // t rounded, halves away from zero
    double wipeProgress = 0;  // X = t − i0 in 0…1

    static StageGeometry make(Size size, int pageCount, double t, double c);

    // The opacity of page i's layers: max(0, 1 − |t − i|); 0 means not built.
    double weight(int page) const;
    // An opacity at or below this lands as nothing on 8-bit pixels (Cairo paints a
    // layer at it as no change): a page so faint is not built.
    static constexpr double unseenWeight = 255.0 / 65535.0;
    // Pages whose weight is above unseenWeight, in order (one at rest, two while
    // gliding; the spring's overshoot past a page leaves the next one out).
    std::vector<int> visiblePages() const;
    // The wipe edge on the display screen, X × (1 + band) − band/2 clamped to 0…1.
    double wipePosition() const;
    // Whether a turn is under way: the page position or the corner blend stands
    // between two whole values.
    bool turning() const;
    // Whether the screen shows the lower page's tab row alone (t at a whole page or
    // on the last page).
    bool wipeAtRest() const;

    // A page's own resting place: keyboard left edge and board top.
    struct Resting {
        double originX = 0;
        double boardTop = 0;
    };
    Resting resting(StageVariant variant) const;

    // Layout of every page: the left edge and board top at rest on a page.
    static double keyboardLeftAt(Size size, double c);
    static double boardTopAt(Size size, double c);
    // 1 for a corner page, 0 for a typing page (the page index clamped).
    static double cornerTarget(const std::vector<StagePage>& pages, int page);
    // ⌊t⌋, ⌈t⌉ and the rounded page, clamped to the pages.
    static int lowerPageAt(double t, int pageCount);
    static int nearestPageAt(double t, int pageCount);
};

}  // namespace sivo
