#pragma once

#include <optional>
#include <vector>

#include "platform/base/Geometry.h"

namespace sivo {

// The geometry of the archive deck's stack of cards: from the deck area's size, the
// number of visible meetings, the page and the pointer it works out which card has
// the focus, which indices are drawn and, for each, its centre, scale, lift, how
// much of its text shows and how far it fades. The cards of a page lie along a
// slanted line from near the bottom-right corner towards the bottom-left; the card
// nearest the pointer's projection on it grows and rises, its neighbours follow on
// Gaussian curves, and four cards of the page before and two of the page after
// continue the line, fading out. A value made anew at every rendering.
struct DeckLayout {
    Size size;
    int count = 0;
    // Pointer position in deck coordinates (top-left origin, y down).
    std::optional<Point> cursor;
    // Index of the page's first card: page × 6.
    int windowStart = 0;
    double rightInset = 25;
    double bottomInset = 81;
    double spacing = 40;
    double queueAngle = 35;  // degrees
    double shearAngle = 20;  // degrees
    double sigma = 1.05;
    double revealSigma = 0.85;
    double liftMax = 40;
    int frontContext = 4;
    int backContext = 2;
    Vector liftDir{0, -1};

    static constexpr int kPageSize = 6;
    static constexpr Size kCardSize{168, 104};

    // Focusable positions on the page, at least one.
    int focusableCount() const;
    // A continuous card index under the pointer's projection on the queue.
    double focus() const;
    int focusIndex() const;
    // windowStart − frontContext … windowStart + 5 + backContext, ascending.
    std::vector<int> visibleIndices() const;

    double scale(int i) const;
    double reveal(int i) const;
    double lift(int i) const;
    double contextFade(int i) const;
    // Whether index i is a real, clickable card of the page (else a placeholder).
    bool isRealCard(int i) const;
    // The centre of card i, lift included.
    Point center(int i) const;
    // The card's shear about its centre: y' = y + tan(shearAngle) · x.
    Transform shear() const;

    // The index of the meeting the overview describes: min(count − 1, focusIndex).
    int overviewIndex() const;
    // Where the page indicator sits in the deck area (aligned bottom-trailing).
    double paginatorTrailingPadding(double paginatorInsetX) const;
    double paginatorBottomPadding(double paginatorLiftY) const;
};

}  // namespace sivo
