#include "shell/stage/StageGeometry.h"

#include <algorithm>
#include <cmath>

#include "shell/stage/StageConstants.h"

namespace sivo {

namespace {

using K = StageConstants;
constexpr double s = K::keyboardScale;

double unitLength() { return K::keyUnitBase * s; }
double boardHeightValue() { return 20 * s + 6 * s + 5 * unitLength() + 2 * 7 * s; }

}  // namespace

double StageGeometry::keyboardLeftAt(Size size, double c) {
    const double kbW = 15 * unitLength();
    return (1 - c) * (size.width * K::originXRatio + K::keyboardShiftX) +
           c * (size.width - K::cornerKeyboardRightMargin - kbW);
}

double StageGeometry::boardTopAt(Size size, double c) {
    return (size.height - boardHeightValue()) / 2 + c * K::cornerBoardLift;
}

double StageGeometry::cornerTarget(const std::vector<StagePage>& pages, int page) {
    if (pages.empty()) return 0;
    const int i = std::clamp(page, 0, static_cast<int>(pages.size()) - 1);
    return pages[i].variant == StageVariant::corner ? 1 : 0;
}

int StageGeometry::lowerPageAt(double t, int pageCount) {
    return std::clamp(static_cast<int>(std::floor(t)), 0, std::max(pageCount, 1) - 1);
}

int StageGeometry::nearestPageAt(double t, int pageCount) {
    return std::clamp(static_cast<int>(std::round(t)), 0, std::max(pageCount, 1) - 1);
}

StageGeometry StageGeometry::make(Size size, int pageCount, double t, double c) {
    StageGeometry g;
    g.size = size;
    g.pageCount = std::max(pageCount, 1);
    g.t = t;
    g.c = c;
    g.unit = unitLength();
    g.keyboardWidth = 15 * g.unit;
    g.stripHeight = 20 * s;
    g.stripGap = 6 * s;
    g.keyRowsHeight = 5 * g.unit;
    g.contentHeight = g.stripHeight + g.stripGap + g.keyRowsHeight;
    g.boardHeight = boardHeightValue();
    g.boardTop = boardTopAt(size, c);
    g.keyboardLeft = keyboardLeftAt(size, c);
    g.stripCenter = {g.keyboardLeft + g.keyboardWidth / 2, g.boardTop + 7 * s + 10 * s};
    g.keyGridOrigin = {g.keyboardLeft, g.boardTop + 33 * s};
    g.lowerPage = lowerPageAt(t, g.pageCount);
    g.upperPage = std::min(g.lowerPage + 1, g.pageCount - 1);
    g.nearestPage = nearestPageAt(t, g.pageCount);
    g.wipeProgress = std::clamp(t - g.lowerPage, 0.0, 1.0);
    return g;
}

double StageGeometry::weight(int page) const { return std::max(0.0, 1 - std::abs(t - page)); }

std::vector<int> StageGeometry::visiblePages() const {
    std::vector<int> pages;
    for (int i = 0; i < pageCount; ++i)
        if (weight(i) > unseenWeight) pages.push_back(i);
    return pages;
}

double StageGeometry::wipePosition() const {
    return std::clamp(wipeProgress * (1 + K::sweepBand) - K::sweepBand / 2, 0.0, 1.0);
}

bool StageGeometry::turning() const { return t != std::round(t) || c != std::round(c); }

bool StageGeometry::wipeAtRest() const { return upperPage == lowerPage || wipeProgress <= 0 || wipeProgress >= 1; }

StageGeometry::Resting StageGeometry::resting(StageVariant variant) const {
    const double corner = variant == StageVariant::corner ? 1 : 0;
    return {keyboardLeftAt(size, corner), boardTopAt(size, corner)};
}

}  // namespace sivo
