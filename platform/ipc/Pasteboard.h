#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// The general pasteboard of the desktop session: a list of items with typed data and
// a change count that every change raises. Reads of another application's data may
// have to wait for it (an X selection is asked for and arrives later), so they
// answer through a completion on the main loop, which a pasteboard that has the data
// at hand may run before the call returns. Main thread only. Whoever borrows the
// user's pasteboard for a moment (a synthetic copy or paste) holds the PasteboardLock
// meanwhile, and so does every other writer of the input method.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The one the program's composition root installed; setShared(nullptr) puts
    // back a LocalPasteboard.
    static Pasteboard& shared();
    static void setShared(std::shared_ptr<Pasteboard> pasteboard);
    static Pasteboard& general() { return shared(); }

    // Removes every item; returns the new change count.
    virtual std::int64_t clearContents() = 0;
    // Adds the items after those already there.
    virtual void writeObjects(std::vector<PasteboardItem> items) = 0;
    // Plain text on the first item (a new one when the pasteboard is empty).
    virtual void setString(const std::string& text) = 0;
    // The plain text of the first item that has one, as known now.
    virtual std::optional<std::string> string() const = 0;
    virtual std::int64_t changeCount() const = 0;

    // The plain text of the first item that has one.
    virtual void readString(std::function<void(std::optional<std::string>)> completion) = 0;
    // Copies of every item with the data of every type read, so lazily provided
    // data is materialised; empty for an empty pasteboard.
    virtual void snapshot(std::function<void(std::vector<PasteboardItem>)> completion) = 0;
    // Clears the pasteboard and writes the copies back; an empty snapshot leaves it empty.
    virtual void restore(std::vector<PasteboardItem> snapshot) = 0;

    // A host with a real clipboard (the settings window) installs this; every plain
    // text written here is then also written there. Nothing: no such host.
    virtual void setWriteThrough(std::function<void(const std::string&)> write) = 0;
};

}  // namespace sivo
