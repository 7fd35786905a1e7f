#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sivo {

// The general pasteboard of the desktop session, kept in this process: a plain
// string with a change count that every change raises.
class Pasteboard {
public:
    static Pasteboard& general();
    void clearContents();
    void setString(const std::string& text);
    std::optional<std::string> string() const { return text_; }
    std::int64_t changeCount() const { return changeCount_; }

    // A host with a real clipboard (the settings window) installs this; every
    // setString() is then also written there. Nothing: in this process only.
    void setWriteThrough(std::function<void(const std::string&)> write) { writeThrough_ = std::move(write); }

private:
    std::function<void(const std::string&)> writeThrough_;
    std::optional<std::string> text_;
    std::int64_t changeCount_ = 0;
};

}  // namespace sivo
