#include "platform/imk/InputMethodConnection.h"

#include "platform/imk/SocketFrontend.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <locale>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/imk/WireFormat.h"

namespace sivo::imk {

using nlohmann::json;

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One line, waiting at most `timeoutSeconds`; nothing on end, error, time-out or a
// line past the limit. `buffer` keeps what was read past the line.
std::optional<std::string> readLine(int fd, std::string& buffer, double timeoutSeconds) {
    using Steady = std::chrono::steady_clock;
    const auto deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        if (auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        if (buffer.size() > wire::kLineLimit) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) return std::nullopt;
        // Wait in poll rather than in recv: the server taking in our request wakes
        // whoever sleeps in recv here for nothing, and poll sleeps through that.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return std::nullopt;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    }
}

}  // namespace

Result<std::unique_ptr<InputMethodConnection>> InputMethodConnection::open(const std::string& connectionName,
                                                                           std::shared_ptr<TextInput> document) {
    const auto path = SocketFrontend::socketPath(connectionName);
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
    std::string hello = "{\"op\":\"hello\"";
    if (auto id = connection->document_->bundleIdentifier()) {
        hello += ",\"bundleID\":";
        wire::appendString(hello, *id);
    }
    hello += "}\n";
    auto done = connection->requestLine(hello);
    if (!done || !done->error.empty()) return Error{"imk", ECONNRESET, "输入法拒绝了连接"};
    return connection;
}

InputMethodConnection::InputMethodConnection(int fd, std::shared_ptr<TextInput> document)
    : fd_(fd), document_(std::move(document)) {}

InputMethodConnection::~InputMethodConnection() { ::close(fd_); }

std::optional<InputMethodConnection::Done> InputMethodConnection::activate() {
    return requestLine("{\"op\":\"activate\"}\n");
}
std::optional<InputMethodConnection::Done> InputMethodConnection::deactivate() {
    return requestLine("{\"op\":\"deactivate\"}\n");
}
std::optional<InputMethodConnection::Done> InputMethodConnection::handle(const Event& event) {
    // What the input method would ask for anyway comes along with the key.
    wire::EventContext context{document_->lineHeightRectangle(0), document_->selectedRange(), document_->markedRange()};
    return requestLine(wire::encodeEvent(event, context));
}
std::optional<InputMethodConnection::Done> InputMethodConnection::menu() { return requestLine("{\"op\":\"menu\"}\n"); }
std::optional<InputMethodConnection::Done> InputMethodConnection::performMenuItem(std::size_t index) {
    return requestLine("{\"op\":\"menuAction\",\"index\":" + std::to_string(index) + "}\n");
}
std::optional<InputMethodConnection::Done> InputMethodConnection::panels(std::optional<bool> subscribe) {
    std::string line = "{\"op\":\"panels\"";
    if (subscribe) line += *subscribe ? ",\"subscribe\":true" : ",\"subscribe\":false";
    return requestLine(line + "}\n");
}

std::optional<InputMethodConnection::Done> InputMethodConnection::click(Point location) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line.precision(10);
    line << "{\"op\":\"click\",\"x\":" << location.x << ",\"y\":" << location.y << "}\n";
    return requestLine(line.str());
}

std::optional<InputMethodConnection::Done> InputMethodConnection::requestLine(const std::string& line) {
    if (!writeAll(fd_, line)) return std::nullopt;
    for (;;) {
        // The engine's first deployment may hold the server for a while.
        auto incoming = readLine(fd_, buffer_, 60.0);
        if (!incoming) return std::nullopt;
        wire::FlatMessage& m = incoming_;
        if (!m.read(*incoming)) return std::nullopt;
        if (m.has("call")) {
            if (!answer(m)) return std::nullopt;
            continue;
        }
        if (m.string("op") != "done") return std::nullopt;
        Done done;
        done.handled = m.boolean("handled").value_or(false);
        done.error = m.string("error").value_or("");
        if (m.has("menu") || m.has("panels")) {
            auto tree = wire::parseCapped(*incoming);
            if (!tree) return std::nullopt;
            done.menu = tree->value("menu", json::array());
            done.panels = tree->value("panels", json::array());
        }
        return done;
    }
}

// Carries out one call; a query's answer goes back with its id.
bool InputMethodConnection::answer(const wire::FlatMessage& call) {
    const std::string name = call.string("call").value_or("");
    auto range = [&](const char* key) { return call.range(key).value_or(Range::notFound()); };
    if (name == "insertText") {
        document_->insertText(call.string("text").value_or(""), range("replacement"));
        return true;
    }
    if (name == "setMarkedText") {
        document_->setMarkedText(call.string("text").value_or(""), range("selection"), range("replacement"));
        return true;
    }
    std::string reply = "{\"reply\":";
    if (name == "selectedRange") {
        wire::appendRange(reply, document_->selectedRange());
    } else if (name == "markedRange") {
        wire::appendRange(reply, document_->markedRange());
    } else if (name == "substring") {
        auto text = document_->substring(range("range"));
        if (text)
            wire::appendString(reply, *text);
        else
            reply += "null";
    } else if (name == "length") {
        reply += std::to_string(document_->length());
    } else if (name == "lineHeightRectangle") {
        wire::appendRect(reply, document_->lineHeightRectangle(call.integer("index", 0, NSNotFound).value_or(0)));
    } else {
        return true;  // a call this client does not know
    }
    reply += ",\"id\":" + std::to_string(call.integer("id", 0, std::numeric_limits<std::int64_t>::max()).value_or(0));
    reply += "}\n";
    return writeAll(fd_, reply);
}

}  // namespace sivo::imk
