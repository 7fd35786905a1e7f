#include "platform/ipc/Pasteboard.h"

#include <algorithm>

#include "platform/ipc/LocalPasteboard.h"

namespace sivo {

PasteboardItem PasteboardItem::withString(std::string text) {
    PasteboardItem item;
    item.setString(std::move(text));
    return item;
}

std::vector<std::string> PasteboardItem::types() const {
    std::vector<std::string> types;
    types.reserve(entries_.size());
    for (const auto& e : entries_) types.push_back(e.type);
    return types;
}

std::optional<std::string> PasteboardItem::data(std::string_view type) const {
    for (const auto& e : entries_) {
        if (e.type != type) continue;
        if (e.provider) return e.provider();
        return e.bytes;
    }
    return std::nullopt;
}

PasteboardItem::Entry& PasteboardItem::entry(std::string_view type) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
    if (found != entries_.end()) return *found;
    entries_.push_back(Entry{std::string(type), std::nullopt, nullptr});
    return entries_.back();
}

void PasteboardItem::setData(std::string_view type, std::string bytes) {
    Entry& e = entry(type);
    e.bytes = std::move(bytes);
    e.provider = nullptr;
}

void PasteboardItem::setDataProvider(std::string_view type, Provider provider) {
    Entry& e = entry(type);
    e.bytes.reset();
    e.provider = std::move(provider);
}

bool PasteboardItem::operator==(const PasteboardItem& other) const {
    if (types() != other.types()) return false;
    for (const auto& e : entries_)
        if (data(e.type) != other.data(e.type)) return false;
    return true;
}

namespace {

std::shared_ptr<Pasteboard>& slot() {
    static std::shared_ptr<Pasteboard> pasteboard = std::make_shared<LocalPasteboard>();
    return pasteboard;
}

}  // namespace

Pasteboard& Pasteboard::shared() { return *slot(); }

void Pasteboard::setShared(std::shared_ptr<Pasteboard> pasteboard) {
    slot() = pasteboard ? std::move(pasteboard) : std::make_shared<LocalPasteboard>();
}

}  // namespace sivo
