#pragma once

#include "platform/ipc/Pasteboard.h"

namespace sivo {

// The pasteboard kept in this process: every read is answered at once.
class LocalPasteboard final : public Pasteboard {
public:
    std::int64_t clearContents() override;
    void writeObjects(std::vector<PasteboardItem> items) override;
    void setString(const std::string& text) override;
    std::optional<std::string> string() const override;
    std::int64_t changeCount() const override { return changeCount_; }

    void readString(std::function<void(std::optional<std::string>)> completion) override;
    void snapshot(std::function<void(std::vector<PasteboardItem>)> completion) override;
    void restore(std::vector<PasteboardItem> snapshot) override;

    void setWriteThrough(std::function<void(const std::string&)> write) override { writeThrough_ = std::move(write); }

    const std::vector<PasteboardItem>& pasteboardItems() const { return items_; }
    std::vector<PasteboardItem> snapshot() const;

private:
    void writeThrough();

    std::function<void(const std::string&)> writeThrough_;
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

}  // namespace sivo
