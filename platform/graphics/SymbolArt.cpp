#include "platform/graphics/SymbolArt.h"

#include <cmath>
#include <initializer_list>

namespace sivo {

namespace {

Path polyline(std::initializer_list<Point> points) {
    Path p;
    bool first = true;
    for (Point q : points) {
        if (first)
            p.moveTo(q);
        else
            p.lineTo(q);
        first = false;
    }
    return p;
}

// A four-pointed star whose sides bow in toward the centre.
Path sparkle(Point c, double r) {
    const double k = 0.18 * r;  // how far the control points sit from the centre
    Path p;
    p.moveTo({c.x, c.y - r});
    p.curveTo({c.x + r, c.y}, {c.x + k, c.y - k}, {c.x + k, c.y - k});
    p.curveTo({c.x, c.y + r}, {c.x + k, c.y + k}, {c.x + k, c.y + k});
    p.curveTo({c.x - r, c.y}, {c.x - k, c.y + k}, {c.x - k, c.y + k});
    p.curveTo({c.x, c.y - r}, {c.x - k, c.y - k}, {c.x - k, c.y - k});
    p.closeSubpath();
    return p;
}

// An arc of the circle round `c` from angle a0 to a1 (radians, clockwise on
// screen), in cubic pieces of at most a quarter turn.
Path arc(Point c, double r, double a0, double a1) {
    Path p;
    p.moveTo({c.x + r * std::cos(a0), c.y + r * std::sin(a0)});
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(a1 - a0) / (M_PI / 2))));
    const double step = (a1 - a0) / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
    for (int i = 0; i < pieces; ++i) {
        const double s = a0 + i * step, e = s + step;
        const Point from{c.x + r * std::cos(s), c.y + r * std::sin(s)};
        const Point to{c.x + r * std::cos(e), c.y + r * std::sin(e)};
        p.curveTo(to, {from.x - k * std::sin(s), from.y + k * std::cos(s)},
                  {to.x + k * std::sin(e), to.y - k * std::cos(e)});
    }
    return p;
}

std::vector<SymbolArt::Part> microphone() {
    std::vector<SymbolArt::Part> parts;
    parts.push_back({Path::capsule(Rect(0.34, 0.04, 0.32, 0.58)), true});
    Path stand = arc({0.5, 0.42}, 0.27, 0, M_PI);  // the cradle under the head
    stand.append(polyline({{0.5, 0.69}, {0.5, 0.86}}));
    stand.append(polyline({{0.33, 0.9}, {0.67, 0.9}}));
    parts.push_back({stand, false});
    return parts;
}

std::vector<SymbolArt::Part> waveform() {
    static const double heights[] = {0.28, 0.56, 0.9, 0.62, 0.78, 0.4, 0.22};
    Path bars;
    for (int i = 0; i < 7; ++i) {
        const double x = 0.06 + i * 0.14, h = heights[i];
        bars.append(Path::capsule(Rect(x, 0.5 - h / 2, 0.08, h)));
    }
    return {{bars, true}};
}

// The waveform with a round badge holding a plus (cut out) at its lower right.
std::vector<SymbolArt::Part> waveformBadgePlus() {
    static const double heights[] = {0.24, 0.5, 0.8, 0.55, 0.66};
    Path bars;
    for (int i = 0; i < 5; ++i) {
        const double x = 0.04 + i * 0.13, h = heights[i];
        bars.append(Path::capsule(Rect(x, 0.42 - h / 2, 0.075, h)));
    }
    Path badge = Path::ellipse(Rect(0.54, 0.54, 0.44, 0.44));
    // The plus as one outline, so the even-odd rule cuts all of it out.
    const double c = 0.76, arm = 0.14, half = 0.028;
    Path plus = polyline({{c - half, c - arm},
                          {c + half, c - arm},
                          {c + half, c - half},
                          {c + arm, c - half},
                          {c + arm, c + half},
                          {c + half, c + half},
                          {c + half, c + arm},
                          {c - half, c + arm},
                          {c - half, c + half},
                          {c - arm, c + half},
                          {c - arm, c - half},
                          {c - half, c - half}});
    plus.closeSubpath();
    badge.append(plus);
    return {{bars, true}, {badge, true, FillRule::evenOdd}};
}

std::vector<SymbolArt::Part> sparkles() {
    Path stars = sparkle({0.4, 0.58}, 0.38);
    stars.append(sparkle({0.79, 0.2}, 0.17));
    stars.append(sparkle({0.84, 0.78}, 0.11));
    return {{stars, true}};
}

std::vector<SymbolArt::Part> globe() {
    Path lines = Path::ellipse(Rect(0.06, 0.06, 0.88, 0.88));
    lines.append(Path::ellipse(Rect(0.3, 0.06, 0.4, 0.88)));
    lines.append(polyline({{0.06, 0.5}, {0.94, 0.5}}));
    lines.append(polyline({{0.15, 0.27}, {0.85, 0.27}}));
    lines.append(polyline({{0.15, 0.73}, {0.85, 0.73}}));
    return {{lines, false}};
}

std::vector<SymbolArt::Part> warning() {
    // A rounded triangle with the mark cut out of it (even-odd).
    Path p;
    p.moveTo({0.42, 0.1});
    p.curveTo({0.58, 0.1}, {0.46, 0.03}, {0.54, 0.03});
    p.lineTo({0.95, 0.8});
    p.curveTo({0.88, 0.93}, {0.99, 0.87}, {0.95, 0.93});
    p.lineTo({0.12, 0.93});
    p.curveTo({0.05, 0.8}, {0.05, 0.93}, {0.01, 0.87});
    p.closeSubpath();
    p.append(Path::capsule(Rect(0.455, 0.33, 0.09, 0.34)));
    p.append(Path::ellipse(Rect(0.45, 0.73, 0.1, 0.1)));
    return {{p, true, FillRule::evenOdd}};
}

// A keyboard: an outlined body with three rows of keys and a space bar.
std::vector<SymbolArt::Part> keyboard() {
    std::vector<SymbolArt::Part> parts;
    parts.push_back({Path::roundedRect(Rect(0.04, 0.2, 0.92, 0.6), 0.1), false});
    Path keys;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 6; ++i) keys.append(Path::rect(Rect(0.15 + i * 0.125, 0.31 + row * 0.13, 0.08, 0.07)));
    keys.append(Path::capsule(Rect(0.27, 0.58, 0.46, 0.07)));
    parts.push_back({keys, true});
    return parts;
}

// A closed book standing upright with the character 字's strokes hinted on its cover.
std::vector<SymbolArt::Part> characterBook() {
    std::vector<SymbolArt::Part> parts;
    Path cover;
    cover.moveTo({0.2, 0.1});
    cover.lineTo({0.8, 0.1});
    cover.lineTo({0.8, 0.78});
    cover.lineTo({0.26, 0.78});
    cover.curveTo({0.26, 0.9}, {0.2, 0.78}, {0.2, 0.9});
    cover.lineTo({0.8, 0.9});
    cover.moveTo({0.2, 0.1});
    cover.lineTo({0.2, 0.86});
    parts.push_back({cover, false});
    Path glyph = polyline({{0.38, 0.3}, {0.64, 0.3}});
    glyph.append(polyline({{0.51, 0.22}, {0.51, 0.3}}));
    glyph.append(polyline({{0.42, 0.42}, {0.6, 0.42}, {0.5, 0.52}}));
    glyph.append(polyline({{0.36, 0.54}, {0.66, 0.54}}));
    glyph.append(polyline({{0.51, 0.5}, {0.51, 0.66}, {0.46, 0.64}}));
    parts.push_back({glyph, false});
    return parts;
}

// A clock whose rim turns back on itself in an arrow (history).
std::vector<SymbolArt::Part> clockArrow() {
    Path rim = arc({0.52, 0.5}, 0.4, M_PI * 1.05, M_PI * 2.85);
    Path head = polyline({{0.02, 0.36}, {0.13, 0.5}, {0.27, 0.4}});
    Path hands = polyline({{0.52, 0.27}, {0.52, 0.52}, {0.68, 0.62}});
    rim.append(head);
    rim.append(hands);
    return {{rim, false}};
}

// A gear: eight teeth round a ring with a hole (even-odd).
std::vector<SymbolArt::Part> gear() {
    Path p;
    const Point c{0.5, 0.5};
    const int teeth = 8;
    const double outer = 0.46, inner = 0.36;
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = (i / 4 + (i % 4) * 0.25 - 0.125) * 2 * M_PI / teeth;
        const double r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        const Point q{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        if (i == 0)
            p.moveTo(q);
        else
            p.lineTo(q);
    }
    p.closeSubpath();
    p.append(Path::ellipse(Rect(0.35, 0.35, 0.3, 0.3)));
    return {{p, true, FillRule::evenOdd}};
}

// Two sheets, the front one over the back one (copy).
std::vector<SymbolArt::Part> documents() {
    Path back;
    back.moveTo({0.3, 0.16});
    back.lineTo({0.3, 0.08});
    back.lineTo({0.84, 0.08});
    back.lineTo({0.84, 0.7});
    back.lineTo({0.74, 0.7});
    Path front = Path::roundedRect(Rect(0.16, 0.24, 0.56, 0.68), 0.06);
    back.append(front);
    return {{back, false}};
}

// A circle with a plus or a minus in it.
std::vector<SymbolArt::Part> circleSign(bool plus) {
    Path p = Path::ellipse(Rect(0.08, 0.08, 0.84, 0.84));
    p.append(polyline({{0.3, 0.5}, {0.7, 0.5}}));
    if (plus) p.append(polyline({{0.5, 0.3}, {0.5, 0.7}}));
    return {{p, false}};
}

// A line that runs left, then turns back down in a half circle and runs right, with
// the arrow head at its start pointing left.
std::vector<SymbolArt::Part> uturnBackward() {
    Path line = polyline({{0.2, 0.3}, {0.62, 0.3}});
    Path turn = arc({0.62, 0.52}, 0.22, -M_PI / 2, M_PI / 2);
    line.append(turn);
    line.append(polyline({{0.62, 0.74}, {0.34, 0.74}}));
    Path head = polyline({{0.36, 0.12}, {0.18, 0.3}, {0.36, 0.48}});
    return {{line}, {head}};
}

// A closed book standing upright, its spine's crease on the left, the page edges
// at the bottom and a "中" on the cover, all cut out of it (even-odd: the square's
// ring is two outlines, the stroke three pieces that keep clear of the ring).
std::vector<SymbolArt::Part> characterBookFilled() {
    Path book = Path::roundedRect(Rect(0.16, 0.06, 0.68, 0.88), 0.1);
    book.append(Path::rect(Rect(0.26, 0.06, 0.03, 0.88)));
    book.append(Path::rect(Rect(0.31, 0.82, 0.47, 0.04)));
    book.append(Path::rect(Rect(0.41, 0.34, 0.32, 0.24)));
    book.append(Path::rect(Rect(0.46, 0.39, 0.22, 0.14)));
    book.append(Path::rect(Rect(0.545, 0.2, 0.05, 0.14)));
    book.append(Path::rect(Rect(0.545, 0.39, 0.05, 0.14)));
    book.append(Path::rect(Rect(0.545, 0.58, 0.05, 0.14)));
    return {{book, true, FillRule::evenOdd}};
}

}  // namespace

std::optional<std::vector<SymbolArt::Part>> SymbolArt::named(const std::string& name) {
    if (auto page = symbol_detail::pageSymbol(name)) return page;
    if (auto archive = symbol_detail::archiveSymbol(name)) return archive;
    if (name == "chevron.down") return std::vector<Part>{{polyline({{0.18, 0.34}, {0.5, 0.66}, {0.82, 0.34}})}};
    if (name == "chevron.up") return std::vector<Part>{{polyline({{0.18, 0.66}, {0.5, 0.34}, {0.82, 0.66}})}};
    if (name == "chevron.left") return std::vector<Part>{{polyline({{0.64, 0.18}, {0.34, 0.5}, {0.64, 0.82}})}};
    if (name == "chevron.right") return std::vector<Part>{{polyline({{0.36, 0.18}, {0.66, 0.5}, {0.36, 0.82}})}};
    if (name == "checkmark") return std::vector<Part>{{polyline({{0.18, 0.54}, {0.4, 0.76}, {0.82, 0.26}})}};
    if (name == "xmark") {
        Path p = polyline({{0.22, 0.22}, {0.78, 0.78}});
        p.append(polyline({{0.78, 0.22}, {0.22, 0.78}}));
        return std::vector<Part>{{p}};
    }
    if (name == "plus") {
        Path p = polyline({{0.5, 0.2}, {0.5, 0.8}});
        p.append(polyline({{0.2, 0.5}, {0.8, 0.5}}));
        return std::vector<Part>{{p}};
    }
    if (name == "star.fill") {
        Path p;
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? 0.2 : 0.48;
            const Point q{0.5 + r * std::cos(a), 0.54 + r * std::sin(a)};
            if (i == 0)
                p.moveTo(q);
            else
                p.lineTo(q);
        }
        p.closeSubpath();
        return std::vector<Part>{{p, true}};
    }
    if (name == "mic.fill") return microphone();
    if (name == "waveform") return waveform();
    if (name == "waveform.badge.plus") return waveformBadgePlus();
    if (name == "sparkles") return sparkles();
    if (name == "globe") return globe();
    if (name == "exclamationmark.triangle.fill") return warning();
    if (name == "keyboard") return keyboard();
    if (name == "character.book.closed") return characterBook();
    if (name == "clock.arrow.circlepath") return clockArrow();
    if (name == "gearshape") return gear();
    if (name == "doc.on.doc") return documents();
    if (name == "plus.circle") return circleSign(true);
    if (name == "minus.circle") return circleSign(false);
    if (name == "arrow.uturn.backward") return uturnBackward();
    if (name == "character.book.closed.fill") return characterBookFilled();
    return std::nullopt;
}

bool SymbolArt::draw(Canvas& canvas, const std::string& name, const Rect& box, const Color& color, double lineWidth) {
    const auto parts = named(name);
    if (!parts) return false;
    const Transform t =
        Transform::translation(box.minX(), box.minY()).concat(Transform::scaling(box.width(), box.height()));
    for (const auto& part : *parts) {
        const Path placed = part.path.transformed(t);
        if (part.filled)
            canvas.fill(placed, color, part.rule);
        else
            canvas.stroke(placed, color, lineWidth * box.width());
    }
    return true;
}

}  // namespace sivo
