#include "shell/stage/KeyCap.h"

#include "shell/stage/StageConstants.h"

namespace sivo {

namespace {

using C = MeetingHotkeyCharacter;
using K = KeyboardKeyID;

struct Entry {
    std::string main;
    std::string shifted;
    KeyLabelLayout layout;
    double width;
    std::optional<KeyboardKeyID> interactive;
};

void letters(std::vector<Entry>& row, std::initializer_list<C> characters) {
    for (C c : characters) row.push_back({label(c), "", KeyLabelLayout::top, 1, K::character(c)});
}

void symbols(std::vector<Entry>& row, std::initializer_list<std::pair<C, const char*>> characters) {
    for (const auto& [c, shifted] : characters)
        row.push_back({label(c), shifted, KeyLabelLayout::stacked, 1, K::character(c)});
}

std::vector<KeyCap> buildKeys() {
    std::vector<std::vector<Entry>> rows(5);
    auto& r0 = rows[0];
    r0.push_back({"`", "~", KeyLabelLayout::stackedReversed, 1, K::character(C::backtick)});
    symbols(r0, {{C::one, "!"},
                 {C::two, "@"},
                 {C::three, "#"},
                 {C::four, "$"},
                 {C::five, "%"},
                 {C::six, "^"},
                 {C::seven, "&"},
                 {C::eight, "*"},
                 {C::nine, "("},
                 {C::zero, ")"},
                 {C::minus, "_"},
                 {C::equal, "+"}});
    r0.push_back({"⌫", "", KeyLabelLayout::center, 2, std::nullopt});

    auto& r1 = rows[1];
    r1.push_back({"⇥", "tab", KeyLabelLayout::iconText, 1.5, K::tab()});
    letters(r1, {C::q, C::w, C::e, C::r, C::t, C::y, C::u, C::i, C::o, C::p});
    symbols(r1, {{C::leftBracket, "{"}, {C::rightBracket, "}"}});
    r1.push_back({"\\", "|", KeyLabelLayout::stacked, 1.5, K::character(C::backslash)});

    auto& r2 = rows[2];
    r2.push_back({"⇪", "caps", KeyLabelLayout::iconText, 1.75, K::caps()});
    letters(r2, {C::a, C::s, C::d, C::f, C::g, C::h, C::j, C::k, C::l});
    symbols(r2, {{C::semicolon, ":"}, {C::quote, "\""}});
    r2.push_back({"↩", "", KeyLabelLayout::center, 2.25, std::nullopt});

    auto& r3 = rows[3];
    r3.push_back({"⇧", "shift", KeyLabelLayout::iconText, 2.25, K::shiftL()});
    letters(r3, {C::z, C::x, C::c, C::v, C::b, C::n, C::m});
    symbols(r3, {{C::comma, "<"}, {C::period, ">"}, {C::slash, "?"}});
    r3.push_back({"⇧", "shift", KeyLabelLayout::iconText, 2.75, K::shiftR()});

    auto& r4 = rows[4];
    r4.push_back({"⌃", "", KeyLabelLayout::center, 1.5, K::controlL()});
    r4.push_back({"⌥", "", KeyLabelLayout::center, 1.25, K::optionL()});
    r4.push_back({"⌘", "", KeyLabelLayout::center, 1.5, std::nullopt});
    r4.push_back({"", "", KeyLabelLayout::center, 6.25, K::character(C::space)});
    r4.push_back({"⌘", "", KeyLabelLayout::center, 1.5, K::commandR()});
    r4.push_back({"⌥", "", KeyLabelLayout::center, 1.25, K::optionR()});
    r4.push_back({"⌃", "", KeyLabelLayout::center, 1.75, K::controlR()});

    std::vector<KeyCap> keys;
    for (int row = 0; row < 5; ++row) {
        double x = 0;
        int position = 0;
        for (auto& e : rows[row]) {
            keys.push_back({std::to_string(row) + "-" + std::to_string(position++), x, e.width, row, std::move(e.main),
                            std::move(e.shifted), e.layout, e.interactive});
            x += e.width;
        }
    }
    return keys;
}

}  // namespace

const std::vector<KeyCap>& KeyCap::keys() {
    static const std::vector<KeyCap> table = buildKeys();
    return table;
}

const KeyCap* KeyCap::find(const std::string& id) {
    for (const auto& cap : keys())
        if (cap.id == id) return &cap;
    return nullptr;
}

double KeyCap::unit() { return StageConstants::keyUnitBase * StageConstants::keyboardScale; }
double KeyCap::gap() { return 1.5 * StageConstants::keyboardScale; }

Rect KeyCap::rect(Point origin) const {
    const double u = unit(), g = gap();
    return Rect(origin.x + u * x + g / 2, origin.y + u * row + g / 2, u * w - g, u - g);
}

Rect KeyCap::plateauRect(Point origin) const {
    const double inset = 3.5 * StageConstants::keyboardScale;
    const Rect r = rect(origin);
    return Rect(r.origin.x + inset, r.origin.y + inset, r.size.width - 2 * inset, r.size.height - 2 * inset);
}

bool KeyCap::isInteractive(const KeyboardKeyID& key, KeyFeature feature) {
    switch (key.kind()) {
        case KeyboardKeyID::Kind::optionL: return feature == KeyFeature::meetingRecording;
        case KeyboardKeyID::Kind::character:
            return key.characterKey() == MeetingHotkeyCharacter::backtick || feature == KeyFeature::meetingRecording;
        default: return true;
    }
}

bool KeyCap::isInteractive(KeyFeature feature) const { return interactive && isInteractive(*interactive, feature); }

const KeyCap* KeyCap::hit(Point p, Point origin, KeyFeature feature) {
    for (const auto& cap : keys()) {
        if (!cap.isInteractive(feature)) continue;
        if (cap.rect(origin).contains(p)) return &cap;
    }
    return nullptr;
}

}  // namespace sivo
