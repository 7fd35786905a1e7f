#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/x11/X11Connection.h"

namespace sivo::x11 {

// The general pasteboard as the X CLIPBOARD selection. What the program writes it
// owns and hands out on request (the plain text as UTF8_STRING and its kin, other
// types under the targets they are named after); another owner's data is asked for
// and arrives on the main loop, each target one request after the other. The change
// count rises with every change of the selection's owner the XFIXES extension
// reports, and with the program's own writes. A read the owner leaves unanswered
// for a second answers nothing. Transfers in increments (INCR) are not taken.
class X11Pasteboard final : public Pasteboard {
public:
    explicit X11Pasteboard(X11Connection& connection);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::int64_t clearContents() override;
    void writeObjects(std::vector<PasteboardItem> items) override;
    void setString(const std::string& text) override;
    std::optional<std::string> string() const override;
    std::int64_t changeCount() const override { return changeCount_; }

    void readString(std::function<void(std::optional<std::string>)> completion) override;
    void snapshot(std::function<void(std::vector<PasteboardItem>)> completion) override;
    void restore(std::vector<PasteboardItem> snapshot) override;

    void setWriteThrough(std::function<void(const std::string&)> write) override { writeThrough_ = std::move(write); }

private:
    // One conversion asked of the owner: the bytes of the target, or nothing.
    struct Request {
        std::uint32_t target;
        std::function<void(std::optional<std::string> bytes, std::uint32_t type)> done;
    };
    void ask(std::uint32_t target, std::function<void(std::optional<std::string>, std::uint32_t)> done);
    void sendNext();
    void finish(std::optional<std::string> bytes, std::uint32_t type);
    void handle(const void* event);
    void serve(const void* request);
    void own();
    bool owned() const;
    std::uint32_t targetOf(const std::string& type);
    std::string typeOf(std::uint32_t target);

    X11Connection& x_;
    std::uint32_t window_ = 0;
    std::uint32_t clipboard_ = 0, utf8_ = 0, targets_ = 0, property_ = 0, incr_ = 0;
    std::uint8_t xfixesEvent_ = 0;
    int listener_ = 0;
    bool owner_ = false;
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 0;
    std::function<void(const std::string&)> writeThrough_;
    std::deque<Request> requests_;
    bool waiting_ = false;
    LoopHandle timeout_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sivo::x11
