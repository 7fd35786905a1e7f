#include "platform/imk/SocketFrontend.h"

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
#include <deque>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/base/ShortSlices.h"
#include "platform/base/SystemLog.h"
#include "platform/imk/WireFormat.h"
#include "platform/ui/WindowServer.h"

namespace sivo::imk {

namespace fs = std::filesystem;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadChunk = 4096;

std::string queryLine(const char* call, std::int64_t id, const std::string& extra = {}) {
    std::string line = "{\"call\":\"";
    line += call;
    line += "\",\"id\":";
    line += std::to_string(id);
    line += extra;
    line += "}\n";
    return line;
}

}  // namespace

struct SocketFrontend::Impl : std::enable_shared_from_this<SocketFrontend::Impl> {
    struct Connection;

    // The client's side of the text-input protocol, spoken over its socket. Calls
    // that change the document are sent without waiting; queries are answered from
    // what came with the event while nothing changed since, and otherwise cross
    // the socket only for the active client in its own request, within its turn's
    // one wait.
    class Remote final : public TextInput {
    public:
        Remote(std::weak_ptr<Impl> impl, std::weak_ptr<Connection> connection, std::optional<std::string> bundleID)
            : impl_(std::move(impl)), connection_(std::move(connection)), bundleID_(std::move(bundleID)) {}

        void insertText(const std::string& text, Range replacement) override {
            auto [impl, c] = lock();
            if (!c) return;
            impl->sendLine(*c, wire::encodeInsertText(text, replacement));
            // The caret moved and the marked text is gone.
            c->known = {};
        }
        void setMarkedText(const std::string& text, Range selection, Range replacement) override {
            auto [impl, c] = lock();
            if (!c) return;
            impl->sendLine(*c, wire::encodeSetMarkedText(text, selection, replacement));
            // Marked text starts where the caret was, so the caret's line stays.
            c->known.selected.reset();
            c->known.marked.reset();
        }
        Range selectedRange() override { return range(&wire::EventContext::selected, "selectedRange"); }
        Range markedRange() override { return range(&wire::EventContext::marked, "markedRange"); }
        std::optional<std::string> substring(Range r) override {
            auto [impl, c] = lock();
            if (!c) return std::nullopt;
            std::string extra = ",\"range\":";
            wire::appendRange(extra, r);
            auto reply = impl->query(*c, "substring", extra);
            return reply ? reply->string("reply") : std::nullopt;
        }
        Index length() override {
            auto [impl, c] = lock();
            if (!c) return 0;
            auto reply = impl->query(*c, "length");
            return reply ? reply->integer("reply", 0, NSNotFound).value_or(0) : 0;
        }
        Rect lineHeightRectangle(Index index) override {
            auto [impl, c] = lock();
            if (!c) return Rect{};
            if (index == 0 && c->known.caret) return *c->known.caret;
            auto reply = impl->query(*c, "lineHeightRectangle", ",\"index\":" + std::to_string(index));
            auto rect = reply ? reply->rect("reply") : std::nullopt;
            if (index == 0 && rect) c->known.caret = rect;
            return rect.value_or(Rect{});
        }
        std::optional<std::string> bundleIdentifier() override { return bundleID_; }

    private:
        std::pair<std::shared_ptr<Impl>, std::shared_ptr<Connection>> lock() const {
            auto impl = impl_.lock();
            auto c = connection_.lock();
            if (!impl || !c || c->doomed) return {nullptr, nullptr};
            return {impl, c};
        }
        Range range(std::optional<Range> wire::EventContext::*slot, const char* call) {
            auto [impl, c] = lock();
            if (!c) return Range::notFound();
            if (auto known = c->known.*slot) return *known;
            auto reply = impl->query(*c, call);
            auto r = reply ? reply->range("reply") : std::nullopt;
            if (r) c->known.*slot = r;
            return r.value_or(Range::notFound());
        }

        std::weak_ptr<Impl> impl_;
        std::weak_ptr<Connection> connection_;
        std::optional<std::string> bundleID_;
    };

    struct Connection {
        std::uint64_t id = 0;
        int fd = -1;
        pid_t source = 0;            // the peer's process
        std::uint64_t lastHeard = 0;  // when it last sent a request (in requests served)
        std::string inbox;              // bytes after the last complete line
        std::deque<std::string> lines;  // complete lines not yet served
        std::string outbox;             // bytes the socket did not take yet
        LoopHandle readWatch;
        LoopHandle writeWatch;
        LoopHandle unwritableDeadline;
        LoopHandle nextTurn;  // its further lines, after the other clients' ready ones
        std::shared_ptr<Remote> client;
        std::shared_ptr<ClientSession> session;
        wire::EventContext known;  // what the client told of its document
        std::int64_t nextQuery = 1;
        bool active = false;
        bool everActivated = false;
        bool doomed = false;
        bool warned = false;
        bool serving = false;  // inside one of its own requests
        // A turn (what is served of a client at once) has one wait for answers,
        // shared by its queries; the request that waited ends the turn.
        bool waited = false;
        bool waitSpent = false;
        std::optional<Steady::time_point> waitEnds;
        bool silent = false;     // let a wait run out: not waited for again
        bool paused = false;     // not read while its output waits
        bool subscribed = false;
        // The request being read, kept between requests: its fields' storage is
        // reused instead of allocated again for every key.
        wire::FlatMessage request;
    };

    explicit Impl(Server& server) : server(server) {}

    Server& server;
    int listenFd = -1;
    fs::path path;
    LoopHandle listenWatch;
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
    std::uint64_t nextId = 1;
    std::uint64_t activeId = 0;
    std::uint64_t requestsServed = 0;
    double queryWait = kDefaultQueryWait;

    // Lets every client go (their sessions end with them) and closes the socket.
    void shutdown() {
        listenWatch.cancel();
        auto gone = std::move(connections);
        connections.clear();
        for (auto& [id, c] : gone) {
            c->doomed = true;
            cancelWatches(*c);
            ::close(c->fd);
        }
        gone.clear();
        if (listenFd >= 0) {
            ::close(listenFd);
            listenFd = -1;
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }

    static void cancelWatches(Connection& c) {
        c.readWatch.cancel();
        c.writeWatch.cancel();
        c.unwritableDeadline.cancel();
        c.nextTurn.cancel();
    }

    void accept() {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            SystemLog::write("Sivo: 拒绝了另一用户的输入法连接");
            ::close(fd);
            return;
        }
        adopt(fd, peer.pid);
    }

    void adopt(int fd, pid_t source) {
        if (connections.size() >= kClientLimit && !makeRoom(source)) {
            SystemLog::write("Sivo: 输入法连接过多，拒绝了新的连接");
            ::close(fd);
            return;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        auto c = std::make_shared<Connection>();
        c->id = nextId++;
        c->fd = fd;
        c->source = source;
        c->lastHeard = requestsServed;
        connections[c->id] = c;
        watchReadable(*c);
    }

    // At the limit, a newcomer from `source` takes a place, fairly per process: one
    // leaving already; else of a client that never activated, from the process
    // holding the most connections, the one heard from least lately; else of an
    // inactive client of a process holding more than the newcomer's would.
    bool makeRoom(pid_t source) {
        std::map<pid_t, std::size_t> held;
        for (const auto& [id, c] : connections) ++held[c->source];
        const std::size_t newcomers = held[source] + 1;
        auto before = [&](const Connection& a, const Connection* b) {
            if (!b) return true;
            if (held[a.source] != held[b->source]) return held[a.source] > held[b->source];
            return a.lastHeard < b->lastHeard;
        };
        const Connection* idle = nullptr;
        const Connection* inactive = nullptr;
        for (const auto& [id, c] : connections) {
            if (c->serving) continue;
            if (c->doomed) {
                idle = c.get();
                break;
            }
            if (!c->everActivated) {
                if (before(*c, idle)) idle = c.get();
            } else if (id != activeId && held[c->source] > newcomers && before(*c, inactive)) {
                inactive = c.get();
            }
        }
        const Connection* victim = idle ? idle : inactive;
        if (!victim) return false;
        SystemLog::write(std::string("Sivo: 输入法连接已满，断开了") + (idle ? "一个闲置的连接" : "连接最多的进程的一个连接"));
        drop(victim->id);
        return true;
    }

    void watchReadable(Connection& c) {
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto id = c.id;
        c.readWatch.cancel();
        c.readWatch = MainLoop::main().watchFd(c.fd, FdReadable | FdHangUp, [weak, id](unsigned) {
            if (auto self = weak.lock()) self->readable(id);
        });
    }

    std::shared_ptr<Connection> find(std::uint64_t id) const {
        auto found = connections.find(id);
        return found == connections.end() ? nullptr : found->second;
    }

    // Ends a client's connection; its controller is deactivated when it was active.
    void drop(std::uint64_t id) {
        auto c = find(id);
        if (!c) return;
        connections.erase(id);
        c->doomed = true;
        cancelWatches(*c);
        if (activeId == id) activeId = 0;
        if (c->session && c->active) c->session->deactivate();
        ::close(c->fd);
        c->session.reset();
        c->client.reset();
    }

    // Drops a client from wherever we are: the drop itself runs on the loop, never
    // inside a controller call.
    void doom(Connection& c, const char* why) {
        if (c.doomed) return;
        c.doomed = true;
        SystemLog::write(std::string("Sivo: 断开了输入法客户端（") + why + "）");
        cancelWatches(c);
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto id = c.id;
        MainLoop::main().post([weak, id] {
            if (auto self = weak.lock()) self->drop(id);
        });
    }

    // Takes the complete lines out of the inbox; false when a line outgrew the limit.
    static bool splitLines(Connection& c) {
        std::size_t start = 0;
        for (;;) {
            const auto end = c.inbox.find('\n', start);
            if (end == std::string::npos) break;
            c.lines.emplace_back(c.inbox, start, end - start);
            start = end + 1;
        }
        c.inbox.erase(0, start);
        return c.inbox.size() <= wire::kLineLimit;
    }

    // Reads what the socket has (one chunk, so that every client gets its turn).
    void readable(std::uint64_t id) {
        auto c = find(id);
        if (!c || c->doomed) return;
        char chunk[kReadChunk];
        const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(id);
            return;
        }
        if (n > 0) c->inbox.append(chunk, static_cast<std::size_t>(n));
        if (!splitLines(*c)) {
            refuse(*c, "line too long");
            doom(*c, "line too long");
            return;
        }
        serveLines(*c);
    }

    // One turn of a client: its lines until one of them waited for an answer. The
    // answers go out first and the panels follow at the next frame: a client typing
    // faster than frames waits for no candidate window it could not see.
    void serveLines(Connection& c) {
        WindowServer::DeferredUpdates later;
        const bool turn = !c.serving;
        if (turn) {
            c.waited = false;
            c.waitSpent = false;
            c.waitEnds.reset();
        }
        while (!c.lines.empty() && !c.doomed && !c.paused) {
            std::string line = std::move(c.lines.front());
            c.lines.pop_front();
            c.lastHeard = ++requestsServed;
            serve(c, line);
            if (turn && c.waited && !c.lines.empty() && !c.doomed && !c.paused) {
                deferRest(c);
                break;
            }
        }
    }

    // The rest of a client's lines wait for its next turn: it is read no further
    // meanwhile, and the turn comes once the loop has polled the other clients (its
    // socket being writable is the signal, as it is at once).
    void deferRest(Connection& c) {
        c.readWatch.cancel();
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto id = c.id;
        c.nextTurn.cancel();
        c.nextTurn = MainLoop::main().watchFd(c.fd, FdWritable, [weak, id](unsigned) {
            if (auto self = weak.lock()) self->takeTurn(id);
        });
    }

    void takeTurn(std::uint64_t id) {
        auto c = find(id);
        if (!c || c->doomed) return;
        c->nextTurn.cancel();
        // A client whose output waits goes on once it left (writable).
        if (c->paused) return;
        watchReadable(*c);
        serveLines(*c);
    }

    // ---- Output

    bool sendLine(Connection& c, std::string_view line) {
        if (c.doomed) return false;
        if (c.outbox.size() + line.size() > kOutgoingLimit) {
            doom(c, "output overflow");
            return false;
        }
        c.outbox.append(line);
        // Inside the client's own request its calls go out with the answer (or with
        // a query), one write and one wake-up for the client per key.
        if (!c.serving) flush(c);
        return !c.doomed;
    }

    void flush(Connection& c) {
        std::size_t sent = 0;
        while (sent < c.outbox.size()) {
            const ssize_t n = ::send(c.fd, c.outbox.data() + sent, c.outbox.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            c.outbox.erase(0, sent);
            doom(c, "connection lost");
            return;
        }
        c.outbox.erase(0, sent);
        if (c.outbox.empty()) {
            c.writeWatch.cancel();
            c.unwritableDeadline.cancel();
            return;
        }
        // The client is not reading: stop serving it until it does, and give up on
        // it when it stays so.
        if (!c.paused) {
            c.paused = true;
            c.readWatch.cancel();
            c.nextTurn.cancel();
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto id = c.id;
        if (!c.writeWatch.isActive()) {
            c.writeWatch = MainLoop::main().watchFd(c.fd, FdWritable, [weak, id](unsigned) {
                if (auto self = weak.lock()) self->writable(id);
            });
        }
        if (!c.unwritableDeadline.isActive()) {
            c.unwritableDeadline = MainLoop::main().postAfter(kUnwritableDeadline, [weak, id] {
                auto self = weak.lock();
                if (!self) return;
                if (auto c = self->find(id)) self->doom(*c, "client stopped reading");
            });
        }
    }

    void writable(std::uint64_t id) {
        auto c = find(id);
        if (!c || c->doomed) return;
        flush(*c);
        if (c->doomed || !c->outbox.empty() || !c->paused) return;
        c->paused = false;
        c->nextTurn.cancel();
        watchReadable(*c);
        serveLines(*c);
    }

    // ---- Queries

    // Sends a query and waits for its answer, when the client may be waited for:
    // the active client, in its own request, within its turn's one wait. Its other
    // lines that come meanwhile are kept for later, never served inside the wait.
    std::optional<wire::FlatMessage> query(Connection& c, const char* call, const std::string& extra = {}) {
        if (c.doomed || !c.serving || !c.active || activeId != c.id || c.waitSpent || c.silent || queryWait <= 0)
            return std::nullopt;
        const auto now = Steady::now();
        if (!c.waitEnds) {
            c.waitEnds = now + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(queryWait));
        } else if (now >= *c.waitEnds) {
            c.waitSpent = true;
            return std::nullopt;
        }
        c.waited = true;
        const std::int64_t id = c.nextQuery++;
        if (sendLine(c, queryLine(call, id, extra))) flush(c);
        if (c.doomed || !c.outbox.empty()) {
            c.waitSpent = true;
            return std::nullopt;
        }
        const auto deadline = *c.waitEnds;
        std::size_t scanned = c.lines.size();
        std::size_t readMeanwhile = 0;
        for (;;) {
            // Lines that came meanwhile: the answer, late answers, or requests for later.
            while (scanned < c.lines.size()) {
                wire::FlatMessage m;
                if (m.read(c.lines[scanned]) && m.has("reply")) {
                    const bool mine = m.integer("id", 0, std::numeric_limits<std::int64_t>::max()) == id;
                    c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(scanned));
                    if (mine) return m;
                    continue;
                }
                ++scanned;
            }
            // A client that sends more than a line's worth instead of its answer is
            // not waited for further (what came is kept for later).
            if (readMeanwhile > wire::kLineLimit) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            if (left <= 0) break;
            pollfd p{c.fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char chunk[kReadChunk];
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) {
                doom(c, "connection lost");
                return std::nullopt;
            }
            c.inbox.append(chunk, static_cast<std::size_t>(n));
            if (!splitLines(c)) {
                doom(c, "line too long");
                return std::nullopt;
            }
            readMeanwhile += static_cast<std::size_t>(n);
        }
        c.waitSpent = true;
        c.silent = true;
        return std::nullopt;
    }

    // ---- Requests

    void refuse(Connection& c, const std::string& reason) {
        if (!c.warned) {
            c.warned = true;
            SystemLog::write("Sivo: 拒绝了输入法客户端的消息（" + reason + "）");
        }
        std::string line = "{\"op\":\"done\",\"error\":";
        wire::appendString(line, reason);
        line += "}\n";
        if (sendLine(c, line)) flush(c);
    }

    void serve(Connection& c, std::string_view line) {
        wire::FlatMessage nested;
        wire::FlatMessage& m = c.serving ? nested : c.request;
        std::string reason;
        if (!m.read(line, &reason)) return refuse(c, reason);
        // A late answer to a query that stopped waiting: it changes nothing.
        if (m.has("reply")) return;
        const auto op = m.string("op");
        if (!op) return refuse(c, "op missing");

        struct Serving {
            Connection& c;
            explicit Serving(Connection& c) : c(c) { c.serving = true; }
            ~Serving() { c.serving = false; }
        } serving(c);

        std::string done = "{\"op\":\"done\"";
        bool panels = m.boolean("panels").value_or(false);
        if (*op == "hello") {
            if (c.session) return refuse(c, "hello twice");
            std::optional<std::string> bundleID;
            if (m.has("bundleID")) {
                bundleID = m.string("bundleID");
                if (!bundleID || bundleID->size() > 255) return refuse(c, "bundle identifier");
            }
            c.client = std::make_shared<Remote>(weak_from_this(), find(c.id), bundleID);
            c.session = server.connect(c.client);
            if (!c.session) {
                c.client.reset();
                return refuse(c, "no controller");
            }
        } else if (!c.session) {
            return refuse(c, "hello first");
        } else if (*op == "activate") {
            c.active = true;
            c.everActivated = true;
            activeId = c.id;
            c.session->activate();
        } else if (*op == "deactivate") {
            c.active = false;
            if (activeId == c.id) activeId = 0;
            c.session->deactivate();
        } else if (*op == "event") {
            auto event = wire::decodeEvent(m, &reason);
            if (!event) return refuse(c, reason);
            c.known = wire::decodeEventContext(m);
            done += c.session->handle(*event) ? ",\"handled\":true" : ",\"handled\":false";
        } else if (*op == "menu" || *op == "menuAction") {
            Menu menu = c.session->menu();
            if (*op == "menuAction") {
                auto index = m.integer("index", 0, static_cast<std::int64_t>(menu.items.size()) - 1);
                if (!index) return refuse(c, "menu item");
                if (auto& perform = menu.items[static_cast<std::size_t>(*index)].perform) perform();
            } else {
                json items = json::array();
                for (const auto& item : menu.items)
                    items.push_back({{"title", item.title}, {"action", item.action}, {"separator", item.isSeparator}});
                done += ",\"menu\":" + items.dump(-1, ' ', false, json::error_handler_t::replace);
            }
        } else if (*op == "click") {
            // A tool's stand-in for the pointer: a click on the panels, in global coordinates.
            auto x = m.number("x", 1e6), y = m.number("y", 1e6);
            if (!x || !y) return refuse(c, "click");
            WindowServer::shared().click({*x, *y});
            panels = true;
        } else if (*op == "panels") {
            if (m.has("subscribe")) {
                auto subscribe = m.boolean("subscribe");
                if (!subscribe) return refuse(c, "subscribe");
                c.subscribed = *subscribe;
            }
            panels = true;
        } else {
            return refuse(c, "unknown request");
        }
        if (panels || c.subscribed)
            done += ",\"panels\":" + wire::visiblePanels().dump(-1, ' ', false, json::error_handler_t::replace);
        done += "}\n";
        if (sendLine(c, done)) flush(c);
    }
};

SocketFrontend::SocketFrontend(Server& server) : impl_(std::make_shared<Impl>(server)) {}

SocketFrontend::~SocketFrontend() { impl_->shutdown(); }

Result<fs::path> SocketFrontend::ensureSocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime == '/' ? fs::path(runtime) : fs::temp_directory_path();
    fs::path folder = base / ("sivo-imk-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error{"imk", errno, "无法创建输入法连接目录"};
    struct stat st {};
    // The folder must be ours and closed to others, or another user could stand in.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return Error{"imk", EPERM, "输入法连接目录不安全：" + folder.string()};
    return folder;
}

fs::path SocketFrontend::socketPath(const std::string& connectionName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime == '/' ? fs::path(runtime) : fs::temp_directory_path();
    return base / ("sivo-imk-" + std::to_string(::geteuid())) / connectionName;
}

Result<void> SocketFrontend::listen() {
    if (impl_->listenFd >= 0) return {};
    const std::string& connectionName = impl_->server.connectionName();
    auto folder = ensureSocketFolder();
    if (!folder) return folder.error();
    if (connectionName.empty() || connectionName.find('/') != std::string::npos || connectionName == "." ||
        connectionName == "..")
        return Error{"imk", EINVAL, "连接名无效"};
    const fs::path path = socketPath(connectionName);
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
    struct stat st {};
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
    askForShortSlices();
    std::weak_ptr<Impl> weak = impl_;
    impl_->listenWatch = MainLoop::main().watchFd(fd, FdReadable, [weak](unsigned) {
        if (auto self = weak.lock()) self->accept();
    });
    return {};
}

bool SocketFrontend::isListening() const { return impl_->listenFd >= 0; }

void SocketFrontend::adopt(int fd) {
    // A socket pair's peer is this process, or whoever it was passed to.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) peer.pid = 0;
    impl_->adopt(fd, peer.pid);
}

std::size_t SocketFrontend::clientCount() const { return impl_->connections.size(); }

void SocketFrontend::setQueryWait(double seconds) { impl_->queryWait = seconds; }

}  // namespace sivo::imk
