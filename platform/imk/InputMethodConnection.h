#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/imk/InputMethodKit.h"
#include "platform/base/Result.h"

namespace sivo::imk {

// A client in another process than the input method: it sends its events over the
// server's socket and carries out the controller's calls on its own document.
class InputMethodConnection {
public:
    // Connects to the server of `connectionName` and says hello.
    static Result<std::unique_ptr<InputMethodConnection>> open(const std::string& connectionName,
                                                               std::shared_ptr<TextInput> document);
    ~InputMethodConnection();
    InputMethodConnection(const InputMethodConnection&) = delete;
    InputMethodConnection& operator=(const InputMethodConnection&) = delete;

    // Each request returns the server's "done" message (nothing when the server is
    // gone): "handled" for events, "menu" for the menu, and "panels", the visible
    // panels with the texts they show.
    std::optional<nlohmann::json> activate();
    std::optional<nlohmann::json> deactivate();
    std::optional<nlohmann::json> handle(const Event& event);
    std::optional<nlohmann::json> menu();
    std::optional<nlohmann::json> performMenuItem(std::size_t index);

private:
    InputMethodConnection(int fd, std::shared_ptr<TextInput> document);
    std::optional<nlohmann::json> request(nlohmann::json message);
    nlohmann::json answer(const nlohmann::json& call);

    int fd_;
    std::string buffer_;
    std::shared_ptr<TextInput> document_;
};

}  // namespace sivo::imk
