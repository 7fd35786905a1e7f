#include "platform/imk/InputMethodKit.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/base/SystemLog.h"
#include "platform/ui/WindowServer.h"

namespace sivo::imk {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------
// Controller base and class registry

InputController::InputController(Server* server, std::shared_ptr<TextInput> client)
    : server_(server), client_(std::move(client)) {}
InputController::~InputController() = default;
std::uint64_t InputController::recognizedEvents(TextInput*) { return Event::maskFor(Event::keyDown); }
void InputController::activateServer(TextInput*) {}
void InputController::deactivateServer(TextInput*) {}
bool InputController::handleEvent(const Event*, TextInput*) { return false; }
Menu InputController::menu() { return {}; }

namespace {
std::map<std::string, ControllerClasses::Factory>& classes() {
    static std::map<std::string, ControllerClasses::Factory> table;
    return table;
}
}  // namespace

void ControllerClasses::registerClass(const std::string& name, Factory factory) {
    classes()[name] = std::move(factory);
}

std::shared_ptr<InputController> ControllerClasses::instantiate(const std::string& name, Server* server,
                                                                std::shared_ptr<TextInput> client) {
    auto found = classes().find(name);
    if (found == classes().end()) return nullptr;
    return found->second(server, std::move(client));
}

bool ControllerClasses::isRegistered(const std::string& name) { return classes().count(name) > 0; }

// ---------------------------------------------------------------------------
// Sessions

ClientSession::ClientSession(std::shared_ptr<InputController> controller, std::shared_ptr<TextInput> client)
    : controller_(std::move(controller)), client_(std::move(client)) {}

void ClientSession::activate() { controller_->activateServer(client_.get()); }
void ClientSession::deactivate() { controller_->deactivateServer(client_.get()); }

bool ClientSession::handle(const Event& event) {
    // The framework hands over only the events the controller asked for.
    if ((controller_->recognizedEvents(client_.get()) & Event::maskFor(event.type)) == 0) return false;
    return controller_->handleEvent(&event, client_.get());
}

Menu ClientSession::menu() { return controller_->menu(); }

// ---------------------------------------------------------------------------
// Wire format

namespace wire {

json encode(const Event& event) {
    return json{{"type", event.type},
                {"keyCode", event.keyCode},
                {"characters", event.characters},
                {"charactersIgnoringModifiers", event.charactersIgnoringModifiers},
                {"flags", event.modifierFlags},
                {"time", event.timestamp}};
}

std::optional<Event> decodeEvent(const json& j) {
    if (!j.is_object()) return std::nullopt;
    try {
        Event e;
        e.type = j.at("type").get<int>();
        if (e.type != Event::keyDown && e.type != Event::flagsChanged) return std::nullopt;
        const auto code = j.at("keyCode").get<std::int64_t>();
        if (code < 0 || code > 0xFFFF) return std::nullopt;
        e.keyCode = static_cast<std::uint16_t>(code);
        e.characters = j.value("characters", "");
        e.charactersIgnoringModifiers = j.value("charactersIgnoringModifiers", e.characters);
        e.modifierFlags = j.value("flags", std::uint64_t{0});
        e.timestamp = j.value("time", 0.0);
        return e;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

json encode(Range range) { return json::array({range.location, range.length}); }

std::optional<Range> decodeRange(const json& j) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number_integer() || !j[1].is_number_integer())
        return std::nullopt;
    return Range{j[0].get<Index>(), j[1].get<Index>()};
}

json encode(const Rect& r) { return json::array({r.minX(), r.minY(), r.width(), r.height()}); }

std::optional<Rect> decodeRect(const json& j) {
    if (!j.is_array() || j.size() != 4) return std::nullopt;
    for (const auto& v : j)
        if (!v.is_number()) return std::nullopt;
    return Rect(j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>());
}

bool writeLine(int fd, const json& message) {
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<json> readLine(int fd, std::string& buffer, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    // A line longer than this is not one of ours.
    constexpr std::size_t kLineLimit = 1 << 20;
    for (;;) {
        if (auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            auto parsed = json::parse(line, nullptr, false);
            if (parsed.is_discarded()) return std::nullopt;
            return parsed;
        }
        if (buffer.size() > kLineLimit) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

namespace {
void collectTexts(const json& node, json& texts) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "text" && it->is_string()) {
                if (!it->get<std::string>().empty()) texts.push_back(*it);
            } else {
                collectTexts(*it, texts);
            }
        }
    } else if (node.is_array()) {
        for (const auto& kid : node) collectTexts(kid, texts);
    }
}
}  // namespace

json visiblePanels() {
    json panels = json::array();
    for (Panel* panel : WindowServer::shared().visiblePanels()) {
        json texts = json::array();
        collectTexts(panel->dump(), texts);
        panels.push_back({{"frame", encode(panel->frame())}, {"alpha", panel->alpha()}, {"texts", texts}});
    }
    return panels;
}

}  // namespace wire

// ---------------------------------------------------------------------------
// The socket: a client in another process

namespace {

// The client calls of a controller, carried over the socket. Queries wait for the
// peer's reply; a peer that does not answer in time is treated as gone.
class RemoteTextInput final : public TextInput {
public:
    RemoteTextInput(int fd, std::string* buffer, std::optional<std::string> bundleID)
        : fd_(fd), buffer_(buffer), bundleID_(std::move(bundleID)) {}

    void insertText(const std::string& text, Range replacement) override {
        send({{"call", "insertText"}, {"text", text}, {"replacement", wire::encode(replacement)}});
    }
    void setMarkedText(const std::string& text, Range selection, Range replacement) override {
        send({{"call", "setMarkedText"},
              {"text", text},
              {"selection", wire::encode(selection)},
              {"replacement", wire::encode(replacement)}});
    }
    Range selectedRange() override {
        return wire::decodeRange(query({{"call", "selectedRange"}})).value_or(Range{NSNotFound, 0});
    }
    Range markedRange() override {
        return wire::decodeRange(query({{"call", "markedRange"}})).value_or(Range{NSNotFound, 0});
    }
    std::optional<std::string> substring(Range range) override {
        json reply = query({{"call", "substring"}, {"range", wire::encode(range)}});
        if (!reply.is_string()) return std::nullopt;
        return reply.get<std::string>();
    }
    Index length() override {
        json reply = query({{"call", "length"}});
        return reply.is_number_integer() ? reply.get<Index>() : 0;
    }
    Rect lineHeightRectangle(Index index) override {
        return wire::decodeRect(query({{"call", "lineHeightRectangle"}, {"index", index}})).value_or(Rect{});
    }
    std::optional<std::string> bundleIdentifier() override { return bundleID_; }

    bool alive() const { return alive_; }

private:
    void send(const json& message) {
        if (alive_ && !wire::writeLine(fd_, message)) alive_ = false;
    }
    json query(const json& message) {
        send(message);
        if (!alive_) return nullptr;
        auto reply = wire::readLine(fd_, *buffer_, 2.0);
        if (!reply || !reply->is_object() || !reply->contains("reply")) {
            alive_ = false;
            return nullptr;
        }
        return (*reply)["reply"];
    }

    int fd_;
    std::string* buffer_;
    std::optional<std::string> bundleID_;
    bool alive_ = true;
};

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    struct Connection {
        int fd = -1;
        std::string buffer;
        LoopHandle watch;
        std::shared_ptr<RemoteTextInput> client;
        std::shared_ptr<ClientSession> session;
        bool active = false;
    };

    Server* owner = nullptr;
    int listenFd = -1;
    fs::path path;
    LoopHandle listenWatch;
    std::map<int, std::shared_ptr<Connection>> connections;

    ~Impl() {
        listenWatch.cancel();
        for (auto& [fd, c] : connections) {
            c->watch.cancel();
            ::close(fd);
        }
        if (listenFd >= 0) {
            ::close(listenFd);
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }

    void accept() {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            SystemLog::write("Sivo: 拒绝了另一用户的输入法连接");
            ::close(fd);
            return;
        }
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        std::weak_ptr<Impl> weak = weak_from_this();
        c->watch = MainLoop::main().watchFd(fd, FdReadable | FdHangUp, [weak, fd](unsigned) {
            if (auto self = weak.lock()) self->readable(fd);
        });
        connections[fd] = c;
    }

    void drop(int fd) {
        auto found = connections.find(fd);
        if (found == connections.end()) return;
        auto c = found->second;
        connections.erase(found);
        c->watch.cancel();
        if (c->session && c->active) c->session->deactivate();
        ::close(fd);
    }

    void readable(int fd) {
        auto found = connections.find(fd);
        if (found == connections.end()) return;
        auto c = found->second;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            drop(fd);
            return;
        }
        if (n > 0) c->buffer.append(chunk, static_cast<std::size_t>(n));
        for (;;) {
            auto end = c->buffer.find('\n');
            if (end == std::string::npos) break;
            std::string line = c->buffer.substr(0, end);
            c->buffer.erase(0, end + 1);
            auto message = json::parse(line, nullptr, false);
            if (!serve(*c, message) || (c->client && !c->client->alive())) {
                drop(fd);
                return;
            }
        }
        if (c->buffer.size() > (1 << 20)) drop(fd);
    }

    bool serve(Connection& c, const json& message) {
        if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) return false;
        const std::string op = message["op"];
        json done = {{"op", "done"}};
        if (op == "hello") {
            if (c.session) return false;
            std::optional<std::string> bundleID;
            if (auto b = message.find("bundleID"); b != message.end() && b->is_string()) bundleID = b->get<std::string>();
            c.client = std::make_shared<RemoteTextInput>(c.fd, &c.buffer, bundleID);
            c.session = owner->connect(c.client);
            if (!c.session) return false;
        } else if (!c.session) {
            return false;
        } else if (op == "activate") {
            c.active = true;
            c.session->activate();
        } else if (op == "deactivate") {
            c.active = false;
            c.session->deactivate();
        } else if (op == "event") {
            auto event = wire::decodeEvent(message.value("event", json()));
            if (!event) return false;
            done["handled"] = c.session->handle(*event);
        } else if (op == "menu" || op == "menuAction") {
            Menu menu = c.session->menu();
            if (op == "menuAction") {
                const auto index = message.value("index", std::int64_t{-1});
                if (index < 0 || index >= static_cast<std::int64_t>(menu.items.size())) return false;
                if (auto& perform = menu.items[static_cast<std::size_t>(index)].perform) perform();
            } else {
                json items = json::array();
                for (const auto& item : menu.items)
                    items.push_back({{"title", item.title}, {"action", item.action}, {"separator", item.isSeparator}});
                done["menu"] = items;
            }
        } else {
            return false;
        }
        done["panels"] = wire::visiblePanels();
        return wire::writeLine(c.fd, done);
    }
};

Server::Server(std::string connectionName, std::string bundleIdentifier, std::string controllerClassName)
    : connectionName_(std::move(connectionName)),
      bundleIdentifier_(std::move(bundleIdentifier)),
      controllerClassName_(std::move(controllerClassName)),
      impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
}

Server::~Server() = default;

std::shared_ptr<ClientSession> Server::connect(std::shared_ptr<TextInput> client) {
    auto controller = ControllerClasses::instantiate(controllerClassName_, this, client);
    if (!controller) return nullptr;
    return std::make_shared<ClientSession>(std::move(controller), std::move(client));
}

Result<fs::path> Server::ensureSocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime == '/' ? fs::path(runtime) : fs::temp_directory_path();
    fs::path folder = base / ("sivo-imk-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error{"imk", errno, "无法创建输入法连接目录"};
    struct stat st{};
    // The folder must be ours and closed to others, or another user could stand in.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return Error{"imk", EPERM, "输入法连接目录不安全：" + folder.string()};
    return folder;
}

fs::path Server::socketPath(const std::string& connectionName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime == '/' ? fs::path(runtime) : fs::temp_directory_path();
    return base / ("sivo-imk-" + std::to_string(::geteuid())) / connectionName;
}

Result<void> Server::listen() {
    if (impl_->listenFd >= 0) return {};
    auto folder = ensureSocketFolder();
    if (!folder) return folder.error();
    if (connectionName_.empty() || connectionName_.find('/') != std::string::npos || connectionName_ == "." ||
        connectionName_ == "..")
        return Error{"imk", EINVAL, "连接名无效"};
    const fs::path path = socketPath(connectionName_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return Error{"imk", ENAMETOOLONG, "连接路径过长"};
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{"imk", errno, "无法创建输入法连接"};
    // Another server already answering on this name keeps it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::close(fd);
        return Error{"imk", EADDRINUSE, "输入法已在运行"};
    }
    ::close(fd);
    std::error_code ignored;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) fs::remove(path, ignored);

    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Error{"imk", errno, "无法创建输入法连接"};
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        int e = errno;
        ::close(fd);
        return Error{"imk", e, "无法监听输入法连接"};
    }
    impl_->listenFd = fd;
    impl_->path = path;
    std::weak_ptr<Impl> weak = impl_;
    impl_->listenWatch = MainLoop::main().watchFd(fd, FdReadable, [weak](unsigned) {
        if (auto self = weak.lock()) self->accept();
    });
    return {};
}

bool Server::isListening() const { return impl_->listenFd >= 0; }

}  // namespace sivo::imk
