#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// Uniform type identifiers of pasteboard data, as the platform names them.
namespace pasteboard_type {
inline constexpr std::string_view string = "public.utf8-plain-text";
inline constexpr std::string_view html = "public.html";
inline constexpr std::string_view rtf = "public.rtf";
inline constexpr std::string_view png = "public.png";
inline constexpr std::string_view tiff = "public.tiff";
}  // namespace pasteboard_type

// One item on the pasteboard: data under one or more types, in the order they were
// declared. Data may be provided lazily: the provider runs when the data is asked for.
class PasteboardItem {
public:
    using Provider = std::function<std::optional<std::string>()>;

    PasteboardItem() = default;
    static PasteboardItem withString(std::string text);

    std::vector<std::string> types() const;
    // The bytes of a type, nothing when the item has no such type or its provider
    // gives nothing.
    std::optional<std::string> data(std::string_view type) const;
    std::optional<std::string> string() const { return data(pasteboard_type::string); }

    // Declares the type (again) with these bytes.
    void setData(std::string_view type, std::string bytes);
    void setString(std::string text) { setData(pasteboard_type::string, std::move(text)); }
    void setDataProvider(std::string_view type, Provider provider);

    bool operator==(const PasteboardItem& other) const;

private:
    struct Entry {
        std::string type;
        std::optional<std::string> bytes;
        Provider provider;
    };
    Entry& entry(std::string_view type);
    std::vector<Entry> entries_;
};

// The general pasteboard of the desktop session, kept in this process: a list of
// items with typed data and a change count that every change raises. Main thread only.
// Whoever borrows the user's pasteboard for a moment (a synthetic copy or paste)
// holds the PasteboardLock meanwhile, and so does every other writer of the input
// method.
class Pasteboard {
public:
    static Pasteboard& general();

    // Removes every item; returns the new change count.
    std::int64_t clearContents();
    // Adds the items after those already there.
    void writeObjects(std::vector<PasteboardItem> items);
    // Plain text on the first item (a new one when the pasteboard is empty).
    void setString(const std::string& text);
    // The plain text of the first item that has one.
    std::optional<std::string> string() const;

    const std::vector<PasteboardItem>& pasteboardItems() const { return items_; }
    std::int64_t changeCount() const { return changeCount_; }

    // Copies of every item with the data of every type read now, so lazily provided
    // data is materialised; empty for an empty pasteboard.
    std::vector<PasteboardItem> snapshot() const;
    // Clears the pasteboard and writes the copies back; an empty snapshot leaves it empty.
    void restore(std::vector<PasteboardItem> snapshot);

    // A host with a real clipboard (the settings window) installs this; every plain
    // text written here (setString, or restored items) is then also written there.
    // Nothing: in this process only.
    void setWriteThrough(std::function<void(const std::string&)> write) { writeThrough_ = std::move(write); }

private:
    void writeThrough();

    std::function<void(const std::string&)> writeThrough_;
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

}  // namespace sivo
