#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/base/Result.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/WireFormat.h"

namespace sivo::imk {

// A client in another process than the input method: it sends its events over the
// server's socket, with its caret rectangle and ranges, and carries out the
// controller's calls on its own document.
class InputMethodConnection {
public:
    // The server's answer to one request.
    struct Done {
        bool handled = false;   // events: whether the input method consumed it
        std::string error;      // set when the request was refused
        nlohmann::json menu;    // "menu": the items' title, action and separator flag
        nlohmann::json panels;  // when asked for: the visible panels' frame, alpha and texts
    };

    // Connects to the server of `connectionName` and says hello.
    static Result<std::unique_ptr<InputMethodConnection>> open(const std::string& connectionName,
                                                               std::shared_ptr<TextInput> document);
    ~InputMethodConnection();
    InputMethodConnection(const InputMethodConnection&) = delete;
    InputMethodConnection& operator=(const InputMethodConnection&) = delete;

    // Each request returns the server's answer; nothing when the server is gone.
    std::optional<Done> activate();
    std::optional<Done> deactivate();
    std::optional<Done> handle(const Event& event);
    std::optional<Done> menu();
    std::optional<Done> performMenuItem(std::size_t index);
    // The visible panels now; with `subscribe` set, every later answer carries them
    // too (until a request with it cleared).
    std::optional<Done> panels(std::optional<bool> subscribe = std::nullopt);
    // A click at a point in global coordinates (y up) on the input method's panels
    // (a tool's stand-in for the pointer); the answer carries the panels after it.
    std::optional<Done> click(Point location);

    // Sends a line as it is and reads the answer (tests of what the server refuses).
    std::optional<Done> requestLine(const std::string& line);
    int fd() const { return fd_; }

private:
    InputMethodConnection(int fd, std::shared_ptr<TextInput> document);
    bool answer(const wire::FlatMessage& call);

    int fd_;
    std::string buffer_;
    wire::FlatMessage incoming_;  // the line being read, its storage reused
    std::shared_ptr<TextInput> document_;
};

}  // namespace sivo::imk
