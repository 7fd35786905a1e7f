#include "shell/chrome/SivoLogoMark.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace sivo {

namespace {

constexpr std::string_view kBar1 =
    "M65.2783 98.1772L65.2783 48.5112C65.2783 46.3021 67.0692 44.5112 69.2783 44.5112C71.4875 44.5112 73.2783 46.3021 "
    "73.2783 48.5112L73.2783 98.1772C73.2783 100.386 71.4875 102.177 69.2783 102.177C67.0692 102.177 65.2783 100.386 "
    "65.2783 98.1772Z";
constexpr std::string_view kBar2 =
    "M52.7686 88.8418L52.7686 57.8467C52.7686 55.6375 54.5594 53.8467 56.7686 53.8467C58.9777 53.8467 60.7686 55.6375 "
    "60.7686 57.8467L60.7686 88.8418C60.7686 91.0509 58.9777 92.8418 56.7686 92.8418C54.5594 92.8418 52.7686 91.0509 "
    "52.7686 88.8418Z";
constexpr std::string_view kBar3 =
    "M40.4453 78.5723L40.4453 68.1162C40.4453 65.9071 42.2362 64.1162 44.4453 64.1162C46.6545 64.1162 48.4453 65.9071 "
    "48.4453 68.1162V78.5723C48.4453 80.7814 46.6545 82.5723 44.4453 82.5723C42.2362 82.5723 40.4453 80.7814 40.4453 "
    "78.5723Z";
constexpr std::string_view kChevron =
    "M99.1678 47.6946C101.268 45.5008 104.75 45.4253 106.944 47.5257C109.138 49.6262 109.213 53.1079 107.113 "
    "55.3021L90.1727 72.9983C89.9879 73.1916 89.9879 73.4965 90.1727 73.6897L107.113 91.386C109.213 93.5802 109.138 "
    "97.0619 106.944 99.1624C104.75 101.263 101.268 101.187 99.1678 98.9935L82.2274 81.2962C77.9704 76.8492 77.9704 "
    "69.8389 82.2274 65.3919L99.1678 47.6946Z";
constexpr std::string_view kBubble =
    "M109.604 25.0322C114.824 25.0324 120.118 27.0217 123.89 30.0586L134.909 41.2871C136.473 42.9964 139.6 47.8756 "
    "139.6 53.7217V111.38C139.6 116.719 137.83 121.343 135.185 125.049L118.604 107.728C120.421 105.131 121.49 101.972 "
    "121.49 98.5625V47.8203C121.49 38.9839 114.326 31.8206 105.489 31.8203H45.208C36.3715 31.8203 29.208 38.9838 "
    "29.208 47.8203V98.5615C29.208 107.398 36.3715 114.562 45.208 114.562H105.489C109.11 114.562 112.449 113.358 "
    "115.131 111.33L131.878 128.825C127.684 132.762 122.545 134.968 118.495 134.968H42.4023C30.2522 134.968 20.4016 "
    "123.148 20.4014 114.578V47.0322C20.4014 34.882 30.2521 25.0322 42.4023 25.0322H109.604Z";

// Reads path data one character at a time; a command repeats for every complete set
// of its numbers.
class Parser {
public:
    Path run(std::string_view data) {
        for (char ch : data) {
            if ((ch >= '0' && ch <= '9') || ch == '.') {
                number_ += ch;
            } else if (ch == '-') {
                endNumber();
                number_.push_back('-');  // endNumber() left it empty
            } else if (ch == ' ' || ch == ',') {
                endNumber();
            } else {
                endNumber();
                if (ch == 'Z' || ch == 'z')
                    path_.closeSubpath();
                else
                    command_ = ch;
            }
        }
        endNumber();
        return path_;
    }

private:
    void endNumber() {
        if (number_.empty()) return;
        double value = 0;
        const char* begin = number_.data();
        const char* end = begin + number_.size();
        auto [ptr, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc() || ptr != end) value = 0;  // not a whole decimal number
        pending_.push_back(value);
        number_.clear();
        emit();
    }

    void emit() {
        const auto n = pending_.size();
        const auto& a = pending_;
        switch (command_) {
            case 'M':
                if (n != 2) return;
                path_.moveTo({a[0], a[1]});
                command_ = 'L';
                break;
            case 'L':
                if (n != 2) return;
                path_.lineTo({a[0], a[1]});
                break;
            case 'H': {
                if (n != 1) return;
                const auto current = path_.currentPoint();
                path_.lineTo({a[0], current ? current->y : 0});
                break;
            }
            case 'V': {
                if (n != 1) return;
                const auto current = path_.currentPoint();
                path_.lineTo({current ? current->x : 0, a[0]});
                break;
            }
            case 'C':
                if (n != 6) return;
                path_.curveTo({a[4], a[5]}, {a[0], a[1]}, {a[2], a[3]});
                break;
            default: return;  // not understood: the numbers stay pending
        }
        pending_.clear();
    }

    Path path_;
    char command_ = 'M';
    std::string number_;
    std::vector<double> pending_;
};

}  // namespace

Path SivoLogoArt::path(std::string_view data) { return Parser().run(data); }

const std::vector<Path>& SivoLogoArt::bars() {
    static const std::vector<Path> paths{path(kBar1), path(kBar2), path(kBar3)};
    return paths;
}

const std::vector<Path>& SivoLogoArt::bubble() {
    static const std::vector<Path> paths{path(kChevron), path(kBubble)};
    return paths;
}

const Rect& SivoLogoArt::bounds() {
    static const Rect rect = [] {
        Rect r = Rect::null();
        for (const auto& p : bars()) r = r.unite(p.bounds());
        for (const auto& p : bubble()) r = r.unite(p.bounds());
        return r;
    }();
    return rect;
}

const Color& SivoLogoMark::brandBlue() {
    static const Color color = Color::srgb(18 / 255.0, 76 / 255.0, 254 / 255.0, 1);
    return color;
}

void SivoLogoMark::draw(Canvas& canvas, Size size) {
    const Rect& b = SivoLogoArt::bounds();
    if (b.width() <= 0 || b.height() <= 0) return;
    const double s = std::min(size.width / b.width(), size.height / b.height());
    canvas.save();
    canvas.translate((size.width - b.width() * s) * 0.5 - b.minX() * s,
                     (size.height - b.height() * s) * 0.5 - b.minY() * s);
    canvas.scale(s, s);
    for (const auto& p : SivoLogoArt::bars()) canvas.fill(p, brandBlue(), FillRule::nonZero);
    for (const auto& p : SivoLogoArt::bubble()) canvas.fill(p, Color::primary(), FillRule::nonZero);
    canvas.restore();
}

ui::ViewPtr SivoLogoMark::body() const {
    return ui::canvas([](Canvas& c, Size size) { draw(c, size); });
}

}  // namespace sivo
