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

// A sheet with its top-right corner folded over.
Path sheet(const Rect& r, double fold) {
    Path p;
    p.moveTo({r.minX(), r.minY()});
    p.lineTo({r.maxX() - fold, r.minY()});
    p.lineTo({r.maxX(), r.minY() + fold});
    p.lineTo({r.maxX(), r.maxY()});
    p.lineTo({r.minX(), r.maxY()});
    p.closeSubpath();
    p.append(line({r.maxX() - fold, r.minY()}, {r.maxX() - fold, r.minY() + fold}));
    p.append(line({r.maxX() - fold, r.minY() + fold}, {r.maxX(), r.minY() + fold}));
    return p;
}

std::vector<Part> ellipsis() {
    Path dots;
    for (double x : {0.2, 0.5, 0.8}) dots.append(Path::ellipse(Rect(x - 0.075, 0.425, 0.15, 0.15)));
    return {{dots, true}};
}

// A page of text lines under a magnifying glass.
std::vector<Part> documentMagnifier() {
    Path page = sheet(Rect(0.12, 0.06, 0.58, 0.8), 0.16);
    for (double y : {0.32, 0.46}) page.append(line({0.24, y}, {0.52, y}));
    page.append(Path::ellipse(Rect(0.46, 0.5, 0.3, 0.3)));
    page.append(line({0.72, 0.76}, {0.9, 0.94}));
    return {{page, false}};
}

// The waveform's bars struck through.
std::vector<Part> waveformSlash() {
    static const double heights[] = {0.24, 0.5, 0.8, 0.56, 0.7, 0.36, 0.2};
    Path bars;
    for (int i = 0; i < 7; ++i) {
        const double x = 0.06 + i * 0.14, h = heights[i];
        bars.append(Path::capsule(Rect(x, 0.5 - h / 2, 0.08, h)));
    }
    return {{bars, true}, {line({0.1, 0.1}, {0.9, 0.9}), false}};
}

// The warning triangle drawn as an outline, its mark solid.
std::vector<Part> warningOutline() {
    Path triangle;
    triangle.moveTo({0.5, 0.1});
    triangle.lineTo({0.93, 0.88});
    triangle.lineTo({0.07, 0.88});
    triangle.closeSubpath();
    Path mark = Path::capsule(Rect(0.46, 0.36, 0.08, 0.3));
    mark.append(Path::ellipse(Rect(0.455, 0.71, 0.09, 0.09)));
    return {{triangle, false}, {mark, true}};
}

}  // namespace

std::optional<std::vector<SymbolArt::Part>> pageSymbol(const std::string& name) {
    if (name == "ellipsis") return ellipsis();
    if (name == "doc.text.magnifyingglass") return documentMagnifier();
    if (name == "waveform.slash") return waveformSlash();
    if (name == "exclamationmark.triangle") return warningOutline();
    return std::nullopt;
}

}  // namespace sivo::symbol_detail
