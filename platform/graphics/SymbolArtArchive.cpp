#include <cmath>

#include "platform/graphics/SymbolArt.h"

namespace sivo::symbol_detail {

namespace {

using Part = SymbolArt::Part;

Path line(Point a, Point b) {
    Path p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

// A lens with its handle to the bottom right.
std::vector<Part> magnifyingGlass() {
    Path p = Path::ellipse(Rect(0.1, 0.1, 0.58, 0.58));
    p.append(line({0.6, 0.6}, {0.9, 0.9}));
    return {{p, false}};
}

// A solid disc with a cross cut out of it.
std::vector<Part> xmarkCircleFill() {
    Path disc = Path::ellipse(Rect(0.04, 0.04, 0.92, 0.92));
    Path cross;
    const double a = 0.33, b = 0.67, w = 0.05;
    // Each bar as a thin rotated rectangle, cut out by the even-odd rule.
    auto bar = [&](Point from, Point to) {
        const double dx = to.x - from.x, dy = to.y - from.y, len = std::hypot(dx, dy);
        const double nx = -dy / len * w, ny = dx / len * w;
        Path r;
        r.moveTo({from.x + nx, from.y + ny});
        r.lineTo({to.x + nx, to.y + ny});
        r.lineTo({to.x - nx, to.y - ny});
        r.lineTo({from.x - nx, from.y - ny});
        r.closeSubpath();
        return r;
    };
    disc.append(bar({a, a}, {b, b}));
    disc.append(bar({b, a}, {0.5 + w * 0.8, 0.5 - w * 0.8}));
    disc.append(bar({0.5 - w * 0.8, 0.5 + w * 0.8}, {a, b}));
    return {{disc, true, FillRule::evenOdd}};
}

// Two people with sound waves on either side.
std::vector<Part> peopleWaves() {
    Path heads = Path::ellipse(Rect(0.3, 0.22, 0.16, 0.16));
    heads.append(Path::ellipse(Rect(0.54, 0.22, 0.16, 0.16)));
    Path bodies;
    bodies.moveTo({0.24, 0.7});
    bodies.curveTo({0.38, 0.44}, {0.24, 0.52}, {0.3, 0.44});
    bodies.curveTo({0.52, 0.7}, {0.46, 0.44}, {0.52, 0.52});
    bodies.moveTo({0.48, 0.7});
    bodies.curveTo({0.62, 0.44}, {0.48, 0.52}, {0.54, 0.44});
    bodies.curveTo({0.76, 0.7}, {0.7, 0.44}, {0.76, 0.52});
    Path waves;
    waves.moveTo({0.16, 0.24});
    waves.curveTo({0.16, 0.62}, {0.08, 0.36}, {0.08, 0.5});
    waves.moveTo({0.84, 0.24});
    waves.curveTo({0.84, 0.62}, {0.92, 0.36}, {0.92, 0.5});
    return {{heads, false}, {bodies, false}, {waves, false}};
}

// A circle around three lines that shorten downwards.
std::vector<Part> filterCircle() {
    Path p = Path::ellipse(Rect(0.06, 0.06, 0.88, 0.88));
    p.append(line({0.28, 0.36}, {0.72, 0.36}));
    p.append(line({0.36, 0.5}, {0.64, 0.5}));
    p.append(line({0.44, 0.64}, {0.56, 0.64}));
    return {{p, false}};
}

// Three ticks with their lines.
std::vector<Part> checklist() {
    Path p;
    for (double y : {0.22, 0.5, 0.78}) {
        p.moveTo({0.08, y});
        p.lineTo({0.16, y + 0.07});
        p.lineTo({0.3, y - 0.08});
        p.append(line({0.42, y}, {0.92, y}));
    }
    return {{p, false}};
}

// A scalloped seal with a tick.
std::vector<Part> checkmarkSeal() {
    Path seal;
    const int points = 12;
    for (int i = 0; i <= points * 2; ++i) {
        const double angle = M_PI * i / points;
        const double r = i % 2 ? 0.4 : 0.46;
        const Point p{0.5 + r * std::cos(angle), 0.5 + r * std::sin(angle)};
        if (i == 0)
            seal.moveTo(p);
        else
            seal.lineTo(p);
    }
    seal.closeSubpath();
    Path tick;
    tick.moveTo({0.32, 0.5});
    tick.lineTo({0.45, 0.63});
    tick.lineTo({0.68, 0.38});
    return {{seal, false}, {tick, false}};
}

}  // namespace

std::optional<std::vector<Part>> archiveSymbol(const std::string& name) {
    if (name == "magnifyingglass") return magnifyingGlass();
    if (name == "xmark.circle.fill") return xmarkCircleFill();
    if (name == "person.2.wave.2") return peopleWaves();
    if (name == "line.3.horizontal.decrease.circle") return filterCircle();
    if (name == "checklist") return checklist();
    if (name == "checkmark.seal") return checkmarkSeal();
    return std::nullopt;
}

}  // namespace sivo::symbol_detail
