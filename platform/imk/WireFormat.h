#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/imk/InputMethodKit.h"

// The socket's messages: one JSON object per line.
//
// A client sends "hello" (with its bundle identifier), "activate", "deactivate",
// "event" (with its caret rectangle and selected and marked ranges, so the input
// method need not ask for them), "menu", "menuAction" and "panels" (the visible
// panels, compact; "subscribe" makes every later "done" carry them). While the
// server works on a request it sends the controller's client calls ("call"); a
// query carries an "id" that the client's "reply" repeats. Every request ends with
// "done", which carries "error" when the request was refused.
//
// Messages are read flat, without building a tree: every value down to three levels
// is kept with its path ("event.keyCode", "caret.2"); nesting past 64 levels, or a
// line that is not one JSON object, is refused while it is parsed.
namespace sivo::imk::wire {

inline constexpr std::size_t kLineLimit = 1 << 20;
inline constexpr int kMaxDepth = 64;

struct Field {
    enum class Kind { null, boolean, integer, number, string, array, object };
    std::string path;
    Kind kind = Kind::null;
    bool boolean = false;
    // Integers that fit a signed 64-bit value; larger ones are kept as numbers.
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
    std::size_t size = 0;  // elements of an array or object
};

class FlatMessage {
public:
    // Reads one line. False, with the reason, when it is not one JSON object or
    // nests too deeply; nothing of it is kept then.
    bool read(std::string_view line, std::string* reason = nullptr);

    const Field* find(std::string_view path) const;
    bool has(std::string_view path) const { return find(path) != nullptr; }
    std::optional<std::string> string(std::string_view path) const;
    std::optional<bool> boolean(std::string_view path) const;
    // An integer within [min, max]; a number with a fraction or out of range is nothing.
    std::optional<std::int64_t> integer(std::string_view path, std::int64_t min, std::int64_t max) const;
    // A finite number within [-limit, limit].
    std::optional<double> number(std::string_view path, double limit) const;
    // [location, length], each 0...NSNotFound.
    std::optional<Range> range(std::string_view path) const;
    // [x, y, width, height], finite, the size not negative.
    std::optional<Rect> rect(std::string_view path) const;

    const std::vector<Field>& fields() const { return fields_; }

private:
    std::vector<Field> fields_;
};

// Appends `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
void appendString(std::string& out, std::string_view text);
void appendRange(std::string& out, Range range);
void appendRect(std::string& out, const Rect& rect);

// The event a client sends, with what it knows of its caret and ranges.
struct EventContext {
    std::optional<Rect> caret;  // the line rectangle of character 0
    std::optional<Range> selected;
    std::optional<Range> marked;
};
std::string encodeEvent(const Event& event, const EventContext& context);
// The event of a flat "event" request; nothing, with the reason, when a field is
// missing, of the wrong type or out of range.
std::optional<Event> decodeEvent(const FlatMessage& message, std::string* reason = nullptr);
// The context sent with an event; fields that fail their checks are left out.
EventContext decodeEventContext(const FlatMessage& message);

std::string encodeInsertText(std::string_view text, Range replacement);
std::string encodeSetMarkedText(std::string_view text, Range selection, Range replacement);

nlohmann::json encode(Range range);
std::optional<Range> decodeRange(const nlohmann::json& json);
nlohmann::json encode(const Rect& rect);
std::optional<Rect> decodeRect(const nlohmann::json& json);

// The visible panels, compact: frame, alpha and the texts they show, read from the
// views directly.
nlohmann::json visiblePanels();

// Parses a line the server sent (menus, panel reports) as a tree, refusing nesting
// past kMaxDepth before it is parsed.
std::optional<nlohmann::json> parseCapped(std::string_view line);

}  // namespace sivo::imk::wire
