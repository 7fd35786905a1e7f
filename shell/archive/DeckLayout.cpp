#include "shell/archive/DeckLayout.h"

#include <algorithm>
#include <cmath>

namespace sivo {

namespace {

double radians(double degrees) { return degrees * M_PI / 180; }

double gaussian(double d, double sigma) { return std::exp(-(d * d) / (2 * sigma * sigma)); }

}  // namespace

int DeckLayout::focusableCount() const { return std::min(std::max(count - windowStart, 1), kPageSize); }

double DeckLayout::focus() const {
    if (!cursor) return windowStart;
    const double angle = radians(queueAngle);
    const double dx = cursor->x - (size.width - rightInset);
    const double dy = cursor->y - (size.height - bottomInset);
    double t = (dy * std::sin(angle) - dx * std::cos(angle)) / spacing;
    const int n = focusableCount();
    if (t <= 0) t = 0;
    if (t > n - 1) t = n - 1;
    return windowStart + t;
}

int DeckLayout::focusIndex() const {
    const int rounded = static_cast<int>(std::round(focus()));
    return std::clamp(rounded, windowStart, windowStart + focusableCount() - 1);
}

std::vector<int> DeckLayout::visibleIndices() const {
    std::vector<int> out;
    for (int i = windowStart - frontContext; i <= windowStart + kPageSize - 1 + backContext; ++i) out.push_back(i);
    return out;
}

double DeckLayout::scale(int i) const { return 1 + 0.11 * gaussian(i - focus(), revealSigma); }
double DeckLayout::reveal(int i) const { return gaussian(i - focus(), revealSigma); }
double DeckLayout::lift(int i) const { return liftMax * gaussian(i - focus(), sigma); }

double DeckLayout::contextFade(int i) const {
    const int k = i - windowStart;
    if (k < 0) return std::max(0.0, 1 - double(-k) / (frontContext + 1));
    if (k <= kPageSize - 1) return 1;
    return std::max(0.0, 1 - double(k - (kPageSize - 1)) / (backContext + 1));
}

bool DeckLayout::isRealCard(int i) const {
    return i >= 0 && i < count && i >= windowStart && i < windowStart + std::min(count - windowStart, kPageSize);
}

Point DeckLayout::center(int i) const {
    const double angle = radians(queueAngle);
    const int k = i - windowStart;
    return {size.width - rightInset - k * spacing * std::cos(angle) + lift(i) * liftDir.dx,
            size.height - bottomInset + k * spacing * std::sin(angle) + lift(i) * liftDir.dy};
}

Transform DeckLayout::shear() const {
    const Transform toOrigin = Transform::translation(-kCardSize.width / 2, -kCardSize.height / 2);
    const Transform skew{1, std::tan(radians(shearAngle)), 0, 1, 0, 0};
    const Transform back = Transform::translation(kCardSize.width / 2, kCardSize.height / 2);
    return back.concat(skew.concat(toOrigin));
}

int DeckLayout::overviewIndex() const { return std::min(count - 1, focusIndex()); }

double DeckLayout::paginatorTrailingPadding(double paginatorInsetX) const { return rightInset - paginatorInsetX; }

double DeckLayout::paginatorBottomPadding(double paginatorLiftY) const {
    return paginatorLiftY + (size.height - (size.height - bottomInset - liftMax - kCardSize.height / 2));
}

}  // namespace sivo
