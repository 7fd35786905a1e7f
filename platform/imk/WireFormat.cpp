#include "platform/imk/WireFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"

namespace sivo::imk::wire {

using nlohmann::json;

namespace {

// Values deeper than this are parsed (and depth-checked) but not kept.
constexpr int kKeptDepth = 3;

class FlatReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit FlatReader(std::vector<Field>& fields) : fields_(fields) {}
    std::string reason;

    bool null() { return value(Field::Kind::null); }
    bool boolean(bool b) {
        Field* f = value(Field::Kind::boolean);
        if (f) f->boolean = b;
        return ok_;
    }
    bool number_integer(number_integer_t n) {
        Field* f = value(Field::Kind::integer);
        if (f) f->integer = n, f->number = static_cast<double>(n);
        return ok_;
    }
    bool number_unsigned(number_unsigned_t n) {
        const bool fits = n <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
        Field* f = value(fits ? Field::Kind::integer : Field::Kind::number);
        if (f) f->integer = fits ? static_cast<std::int64_t>(n) : 0, f->number = static_cast<double>(n);
        return ok_;
    }
    bool number_float(number_float_t n, const string_t&) {
        Field* f = value(Field::Kind::number);
        if (f) f->number = n;
        return ok_;
    }
    bool string(string_t& s) {
        Field* f = value(Field::Kind::string);
        if (f) f->text = std::move(s);
        return ok_;
    }
    bool binary(binary_t&) { return fail("binary value"); }
    bool start_object(std::size_t) { return open(Field::Kind::object); }
    bool start_array(std::size_t) { return open(Field::Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        if (reason.empty()) reason = "not JSON";
        return false;
    }

private:
    struct Level {
        bool array;
        std::size_t count = 0;
        std::ptrdiff_t field = -1;  // its own entry, when kept
        std::string path;
    };

    bool fail(const char* why) {
        if (reason.empty()) reason = why;
        ok_ = false;
        return false;
    }

    // The path of the next value at the current level, counting it.
    std::string nextPath() {
        Level& top = levels_.back();
        const std::size_t index = top.count++;
        std::string path = top.path;
        if (!path.empty()) path.push_back('.');
        if (top.array)
            path += std::to_string(index);
        else
            path += key_;
        return path;
    }

    Field* value(Field::Kind kind) {
        if (levels_.empty()) {
            fail("not an object");
            return nullptr;
        }
        const bool kept = static_cast<int>(levels_.size()) <= kKeptDepth;
        if (!kept) {
            ++levels_.back().count;
            return nullptr;
        }
        Field f;
        f.path = nextPath();
        f.kind = kind;
        fields_.push_back(std::move(f));
        return &fields_.back();
    }

    bool open(Field::Kind kind) {
        if (levels_.empty()) {
            if (kind != Field::Kind::object || started_) return fail("not an object");
            started_ = true;
            levels_.push_back(Level{false, 0, -1, ""});
            return true;
        }
        if (static_cast<int>(levels_.size()) >= kMaxDepth) return fail("nested too deeply");
        Level level{kind == Field::Kind::array, 0, -1, {}};
        if (static_cast<int>(levels_.size()) <= kKeptDepth) {
            Field* f = value(kind);
            level.path = f->path;
            level.field = static_cast<std::ptrdiff_t>(fields_.size()) - 1;
        } else {
            ++levels_.back().count;
        }
        levels_.push_back(std::move(level));
        return true;
    }

    bool close() {
        const Level& top = levels_.back();
        if (top.field >= 0) fields_[static_cast<std::size_t>(top.field)].size = top.count;
        levels_.pop_back();
        return true;
    }

    std::vector<Field>& fields_;
    std::vector<Level> levels_;
    std::string key_;
    bool started_ = false;
    bool ok_ = true;
};

bool validRangeValue(std::int64_t v) { return v >= 0; }

void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

// The length of the UTF-8 sequence at `s[i]`, or 0 when it is not a valid one.
std::size_t utf8Sequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    char32_t min = 0;
    char32_t code = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2, min = 0x80, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, min = 0x800, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, min = 0x10000, code = c & 0x07;
    else
        return 0;
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool withinDepth(std::string_view bytes) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

bool FlatMessage::read(std::string_view line, std::string* reason) {
    fields_.clear();
    FlatReader reader(fields_);
    const bool parsed = json::sax_parse(line.begin(), line.end(), &reader, json::input_format_t::json, true);
    if (!parsed) {
        fields_.clear();
        if (reason) *reason = reader.reason.empty() ? "not JSON" : reader.reason;
        return false;
    }
    return true;
}

const Field* FlatMessage::find(std::string_view path) const {
    for (const auto& f : fields_)
        if (f.path == path) return &f;
    return nullptr;
}

std::optional<std::string> FlatMessage::string(std::string_view path) const {
    const Field* f = find(path);
    if (!f || f->kind != Field::Kind::string) return std::nullopt;
    return f->text;
}

std::optional<bool> FlatMessage::boolean(std::string_view path) const {
    const Field* f = find(path);
    if (!f || f->kind != Field::Kind::boolean) return std::nullopt;
    return f->boolean;
}

std::optional<std::int64_t> FlatMessage::integer(std::string_view path, std::int64_t min, std::int64_t max) const {
    const Field* f = find(path);
    if (!f || f->kind != Field::Kind::integer || f->integer < min || f->integer > max) return std::nullopt;
    return f->integer;
}

std::optional<double> FlatMessage::number(std::string_view path, double limit) const {
    const Field* f = find(path);
    if (!f || (f->kind != Field::Kind::integer && f->kind != Field::Kind::number)) return std::nullopt;
    if (!std::isfinite(f->number) || std::fabs(f->number) > limit) return std::nullopt;
    return f->number;
}

std::optional<Range> FlatMessage::range(std::string_view path) const {
    const Field* f = find(path);
    if (!f || f->kind != Field::Kind::array || f->size != 2) return std::nullopt;
    const std::string base(path);
    auto location = integer(base + ".0", 0, NSNotFound);
    auto length = integer(base + ".1", 0, NSNotFound);
    if (!location || !length || !validRangeValue(*location)) return std::nullopt;
    return Range{*location, *length};
}

std::optional<Rect> FlatMessage::rect(std::string_view path) const {
    const Field* f = find(path);
    if (!f || f->kind != Field::Kind::array || f->size != 4) return std::nullopt;
    const std::string base(path);
    // Screen coordinates: anything past a billion points is not a screen.
    constexpr double kLimit = 1e9;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        auto n = number(base + "." + std::to_string(i), kLimit);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    if (v[2] < 0 || v[3] < 0) return std::nullopt;
    return Rect(v[0], v[1], v[2], v[3]);
}

std::optional<Event> decodeEvent(const FlatMessage& m, std::string* reason) {
    auto refuse = [&](const char* why) -> std::optional<Event> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    const Field* root = m.find("event");
    if (!root || root->kind != Field::Kind::object) return refuse("event missing");
    Event e;
    auto type = m.integer("event.type", Event::keyDown, Event::flagsChanged);
    if (!type || (*type != Event::keyDown && *type != Event::flagsChanged)) return refuse("event type");
    e.type = static_cast<int>(*type);
    auto code = m.integer("event.keyCode", 0, 0xFFFF);
    if (!code) return refuse("key code");
    e.keyCode = static_cast<std::uint16_t>(*code);
    // A key's characters are a few letters; a long text is not a key.
    constexpr std::size_t kCharactersLimit = 256;
    if (m.has("event.characters")) {
        auto chars = m.string("event.characters");
        if (!chars || chars->size() > kCharactersLimit) return refuse("characters");
        e.characters = *chars;
    }
    e.charactersIgnoringModifiers = e.characters;
    if (m.has("event.charactersIgnoringModifiers")) {
        auto chars = m.string("event.charactersIgnoringModifiers");
        if (!chars || chars->size() > kCharactersLimit) return refuse("characters");
        e.charactersIgnoringModifiers = *chars;
    }
    if (m.has("event.flags")) {
        auto flags = m.integer("event.flags", 0, std::numeric_limits<std::int64_t>::max());
        if (!flags) return refuse("flags");
        e.modifierFlags = static_cast<std::uint64_t>(*flags);
    }
    if (m.has("event.time")) {
        // Seconds since start-up: a century is plenty.
        auto time = m.number("event.time", 4e9);
        if (!time) return refuse("time");
        e.timestamp = *time;
    }
    return e;
}

EventContext decodeEventContext(const FlatMessage& m) {
    return EventContext{m.rect("caret"), m.range("selected"), m.range("marked")};
}

// ---------------------------------------------------------------------------
// Writing

void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8Sequence(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

void appendRange(std::string& out, Range range) {
    out.push_back('[');
    appendInteger(out, range.location);
    out.push_back(',');
    appendInteger(out, range.length);
    out.push_back(']');
}

void appendRect(std::string& out, const Rect& r) {
    out.push_back('[');
    appendNumber(out, r.minX());
    out.push_back(',');
    appendNumber(out, r.minY());
    out.push_back(',');
    appendNumber(out, r.width());
    out.push_back(',');
    appendNumber(out, r.height());
    out.push_back(']');
}

std::string encodeEvent(const Event& event, const EventContext& context) {
    std::string out;
    out.reserve(160);
    out += "{\"op\":\"event\",\"event\":{\"type\":";
    appendInteger(out, event.type);
    out += ",\"keyCode\":";
    appendInteger(out, event.keyCode);
    out += ",\"characters\":";
    appendString(out, event.characters);
    if (event.charactersIgnoringModifiers != event.characters) {
        out += ",\"charactersIgnoringModifiers\":";
        appendString(out, event.charactersIgnoringModifiers);
    }
    out += ",\"flags\":";
    // Only the flag bits a key event carries; the top bit would not fit the field.
    appendInteger(out, static_cast<std::int64_t>(event.modifierFlags & 0x7FFFFFFFFFFFFFFFull));
    out += ",\"time\":";
    appendNumber(out, event.timestamp);
    out.push_back('}');
    if (context.caret) {
        out += ",\"caret\":";
        appendRect(out, *context.caret);
    }
    if (context.selected) {
        out += ",\"selected\":";
        appendRange(out, *context.selected);
    }
    if (context.marked) {
        out += ",\"marked\":";
        appendRange(out, *context.marked);
    }
    out += "}\n";
    return out;
}

std::string encodeInsertText(std::string_view text, Range replacement) {
    std::string out;
    out.reserve(64 + text.size());
    out += "{\"call\":\"insertText\",\"text\":";
    appendString(out, text);
    out += ",\"replacement\":";
    appendRange(out, replacement);
    out += "}\n";
    return out;
}

std::string encodeSetMarkedText(std::string_view text, Range selection, Range replacement) {
    std::string out;
    out.reserve(96 + text.size());
    out += "{\"call\":\"setMarkedText\",\"text\":";
    appendString(out, text);
    out += ",\"selection\":";
    appendRange(out, selection);
    out += ",\"replacement\":";
    appendRange(out, replacement);
    out += "}\n";
    return out;
}

json encode(Range range) { return json::array({range.location, range.length}); }

std::optional<Range> decodeRange(const json& j) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number_integer() || !j[1].is_number_integer()) return std::nullopt;
    if (j[0].is_number_unsigned() && j[0].get<std::uint64_t>() > static_cast<std::uint64_t>(NSNotFound))
        return std::nullopt;
    if (j[1].is_number_unsigned() && j[1].get<std::uint64_t>() > static_cast<std::uint64_t>(NSNotFound))
        return std::nullopt;
    const Range r{j[0].get<Index>(), j[1].get<Index>()};
    if (r.location < 0 || r.length < 0) return std::nullopt;
    return r;
}

json encode(const Rect& r) { return json::array({r.minX(), r.minY(), r.width(), r.height()}); }

std::optional<Rect> decodeRect(const json& j) {
    if (!j.is_array() || j.size() != 4) return std::nullopt;
    for (const auto& v : j)
        if (!v.is_number() || !std::isfinite(v.get<double>())) return std::nullopt;
    return Rect(j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>());
}

json visiblePanels() {
    json panels = json::array();
    for (Panel* panel : WindowServer::shared().visiblePanels()) {
        std::vector<std::string> texts;
        if (const auto& content = panel->contentView(); content && content->rootView())
            content->rootView()->collectTexts(texts);
        json taps = json::array();
        for (const Rect& tap : panel->tapFrames()) taps.push_back(encode(tap));
        panels.push_back({{"frame", encode(panel->frame())},
                          {"alpha", panel->alpha()},
                          {"texts", std::move(texts)},
                          {"taps", std::move(taps)}});
    }
    return panels;
}

std::optional<json> parseCapped(std::string_view line) {
    if (!withinDepth(line)) return std::nullopt;
    auto parsed = json::parse(line.begin(), line.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace sivo::imk::wire
