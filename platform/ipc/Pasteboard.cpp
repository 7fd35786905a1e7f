#include "platform/ipc/Pasteboard.h"

#include <algorithm>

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

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

std::int64_t Pasteboard::clearContents() {
    items_.clear();
    return ++changeCount_;
}

void Pasteboard::writeObjects(std::vector<PasteboardItem> items) {
    if (items.empty()) return;
    for (auto& item : items) items_.push_back(std::move(item));
    ++changeCount_;
    writeThrough();
}

void Pasteboard::setString(const std::string& text) {
    if (items_.empty()) items_.emplace_back();
    items_.front().setString(text);
    ++changeCount_;
    if (writeThrough_) writeThrough_(text);
}

std::optional<std::string> Pasteboard::string() const {
    for (const auto& item : items_)
        if (auto text = item.string()) return text;
    return std::nullopt;
}

std::vector<PasteboardItem> Pasteboard::snapshot() const {
    std::vector<PasteboardItem> copies;
    copies.reserve(items_.size());
    for (const auto& item : items_) {
        PasteboardItem copy;
        for (const auto& type : item.types())
            if (auto bytes = item.data(type)) copy.setData(type, std::move(*bytes));
        copies.push_back(std::move(copy));
    }
    return copies;
}

void Pasteboard::restore(std::vector<PasteboardItem> snapshot) {
    clearContents();
    writeObjects(std::move(snapshot));
}

void Pasteboard::writeThrough() {
    if (!writeThrough_) return;
    if (auto text = string()) writeThrough_(*text);
}

}  // namespace sivo
