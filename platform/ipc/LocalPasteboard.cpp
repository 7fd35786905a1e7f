#include "platform/ipc/LocalPasteboard.h"

namespace sivo {

std::int64_t LocalPasteboard::clearContents() {
    items_.clear();
    return ++changeCount_;
}

void LocalPasteboard::writeObjects(std::vector<PasteboardItem> items) {
    if (items.empty()) return;
    for (auto& item : items) items_.push_back(std::move(item));
    ++changeCount_;
    writeThrough();
}

void LocalPasteboard::setString(const std::string& text) {
    if (items_.empty()) items_.emplace_back();
    items_.front().setString(text);
    ++changeCount_;
    if (writeThrough_) writeThrough_(text);
}

std::optional<std::string> LocalPasteboard::string() const {
    for (const auto& item : items_)
        if (auto text = item.string()) return text;
    return std::nullopt;
}

std::vector<PasteboardItem> LocalPasteboard::snapshot() const {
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

void LocalPasteboard::readString(std::function<void(std::optional<std::string>)> completion) { completion(string()); }

void LocalPasteboard::snapshot(std::function<void(std::vector<PasteboardItem>)> completion) { completion(snapshot()); }

void LocalPasteboard::restore(std::vector<PasteboardItem> snapshot) {
    clearContents();
    writeObjects(std::move(snapshot));
}

void LocalPasteboard::writeThrough() {
    if (!writeThrough_) return;
    if (auto text = string()) writeThrough_(*text);
}

}  // namespace sivo
