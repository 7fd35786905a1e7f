#include "platform/imk/InputMethodConnection.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

namespace sivo::imk {

using nlohmann::json;

Result<std::unique_ptr<InputMethodConnection>> InputMethodConnection::open(const std::string& connectionName,
                                                                           std::shared_ptr<TextInput> document) {
    const auto path = Server::socketPath(connectionName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return Error{"imk", ENAMETOOLONG, "连接路径过长"};
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{"imk", errno, "无法创建输入法连接"};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int e = errno;
        ::close(fd);
        return Error{"imk", e, "输入法未在运行"};
    }
    std::unique_ptr<InputMethodConnection> connection(new InputMethodConnection(fd, std::move(document)));
    json hello = {{"op", "hello"}};
    if (auto id = connection->document_->bundleIdentifier()) hello["bundleID"] = *id;
    if (!connection->request(hello)) return Error{"imk", ECONNRESET, "输入法拒绝了连接"};
    return connection;
}

InputMethodConnection::InputMethodConnection(int fd, std::shared_ptr<TextInput> document)
    : fd_(fd), document_(std::move(document)) {}

InputMethodConnection::~InputMethodConnection() { ::close(fd_); }

std::optional<json> InputMethodConnection::activate() { return request({{"op", "activate"}}); }
std::optional<json> InputMethodConnection::deactivate() { return request({{"op", "deactivate"}}); }
std::optional<json> InputMethodConnection::handle(const Event& event) {
    return request({{"op", "event"}, {"event", wire::encode(event)}});
}
std::optional<json> InputMethodConnection::menu() { return request({{"op", "menu"}}); }
std::optional<json> InputMethodConnection::performMenuItem(std::size_t index) {
    return request({{"op", "menuAction"}, {"index", index}});
}

std::optional<json> InputMethodConnection::request(json message) {
    if (!wire::writeLine(fd_, message)) return std::nullopt;
    for (;;) {
        // The engine's first deployment may hold the server for a while.
        auto incoming = wire::readLine(fd_, buffer_, 60.0);
        if (!incoming || !incoming->is_object()) return std::nullopt;
        if (incoming->value("op", "") == "done") return incoming;
        if (!incoming->contains("call")) return std::nullopt;
        json reply = answer(*incoming);
        if (!reply.is_discarded() && !wire::writeLine(fd_, {{"reply", reply}})) return std::nullopt;
    }
}

// Carries out one call; queries give their answer, the others a discarded value.
json InputMethodConnection::answer(const json& call) {
    const std::string name = call.value("call", "");
    auto range = [&](const char* key) { return wire::decodeRange(call.value(key, json())).value_or(Range::notFound()); };
    if (name == "insertText") {
        document_->insertText(call.value("text", ""), range("replacement"));
    } else if (name == "setMarkedText") {
        document_->setMarkedText(call.value("text", ""), range("selection"), range("replacement"));
    } else if (name == "selectedRange") {
        return wire::encode(document_->selectedRange());
    } else if (name == "markedRange") {
        return wire::encode(document_->markedRange());
    } else if (name == "substring") {
        auto text = document_->substring(range("range"));
        return text ? json(*text) : json(nullptr);
    } else if (name == "length") {
        return document_->length();
    } else if (name == "lineHeightRectangle") {
        return wire::encode(document_->lineHeightRectangle(call.value("index", Index{0})));
    }
    return json(json::value_t::discarded);
}

}  // namespace sivo::imk
