#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodConnection.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/SocketFrontend.h"
#include "platform/ipc/TextInputSources.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/ThreadSlice.h"

namespace sivo::imk {
namespace {

using nlohmann::json;
constexpr Range kCurrent = Range::notFound();

using sivo::testing::threadSlice;

// The text-view rules the controllers are held to.
TEST(DocumentClient, FollowsTheTextViewRules) {
    struct Step {
        std::function<void(DocumentClient&)> act;
        std::string text;
        Range selection;
        Range marked;
    };
    struct Case {
        const char* name;
        std::string text;
        Range selection;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"marking replaces the selection, then the marked range",
         "hello world",
         {6, 5},
         {{[](auto& d) {
               d.setMarkedText("n", {1, 0}, kCurrent);
           },
           "hello n",
           {7, 0},
           {6, 1}},
          {[](auto& d) {
               d.setMarkedText("ni hao", {6, 0}, kCurrent);
           },
           "hello ni hao",
           {12, 0},
           {6, 6}},
          {[](auto& d) { d.insertText("你好", kCurrent); }, "hello 你好", {8, 0}, {NSNotFound, 0}}}},
        {"an empty marked text unmarks and removes the marked text",
         "ab",
         {1, 0},
         {{[](auto& d) {
               d.setMarkedText("ni", {2, 0}, kCurrent);
           },
           "anib",
           {3, 0},
           {1, 2}},
          {[](auto& d) {
               d.setMarkedText("", {0, 0}, kCurrent);
           },
           "ab",
           {1, 0},
           {NSNotFound, 0}}}},
        {"an empty marked text without a marked range deletes the selection",
         "hello world",
         {0, 5},
         {{[](auto& d) {
               d.setMarkedText("", {0, 0}, kCurrent);
           },
           " world",
           {0, 0},
           {NSNotFound, 0}}}},
        {"a replacement range wins",
         "abcdef",
         {6, 0},
         {{[](auto& d) {
               d.insertText("X", {1, 2});
           },
           "aXdef",
           {2, 0},
           {NSNotFound, 0}}}},
        {"UTF-16 ranges around characters outside the basic plane",
         "😀",
         {2, 0},
         {{[](auto& d) { d.insertText("a", kCurrent); }, "😀a", {3, 0}, {NSNotFound, 0}}}},
    };
    for (const auto& c : cases) {
        DocumentClient document("com.example", c.text, c.selection);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].act(document);
            EXPECT_EQ(document.text(), c.steps[i].text) << c.name << " step " << i;
            EXPECT_EQ(document.selectedRange(), c.steps[i].selection) << c.name << " step " << i;
            EXPECT_EQ(document.markedRange(), c.steps[i].marked) << c.name << " step " << i;
        }
    }
}

TEST(DocumentClient, AnswersQueriesInUtf16) {
    DocumentClient document("com.example", "你好 world", {3, 0});
    EXPECT_EQ(document.length(), 8);
    EXPECT_EQ(document.substring({0, 2}), "你好");
    EXPECT_EQ(document.substring({3, 50}), "world");
    EXPECT_EQ(document.substring({9, 1}), std::nullopt);
    EXPECT_EQ(document.lineHeightRectangle(0), Rect(200 + 9 * 3, 600, 9, 18));
    document.reportsCaret = false;
    EXPECT_EQ(document.lineHeightRectangle(0), Rect());
    EXPECT_EQ(document.bundleIdentifier(), "com.example");
}

// A controller that writes what it sees back into its client.
class EchoController final : public InputController {
public:
    using InputController::InputController;
    bool handleEvent(const Event* event, TextInput* sender) override {
        if (event->characters == "q") return false;
        const auto range = sender->selectedRange();
        sender->setMarkedText(event->characters + std::to_string(range.location) + "/" +
                                  std::to_string(sender->length()) + sender->bundleIdentifier().value_or("?"),
                              {1, 0}, Range::notFound());
        if (event->characters == "x") sender->insertText(sender->substring({0, 2}).value_or("-"), Range::notFound());
        return true;
    }
    Menu menu() override {
        Menu m;
        m.items.push_back({"one", "first:", "", false, [this] { ++performed; }});
        return m;
    }
    int performed = 0;
};

class SocketServer : public ::testing::Test {
protected:
    testing::TempFolder runtime;
    ManualMainLoop loop;
    std::unique_ptr<ScopedMainLoop> scope;
    std::optional<std::string> previous;

    void SetUp() override {
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) previous = r;
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        scope = std::make_unique<ScopedMainLoop>(loop);
        ControllerClasses::registerClass("EchoController", [](Server* s, std::shared_ptr<TextInput> c) {
            return std::make_shared<EchoController>(s, std::move(c));
        });
    }
    void TearDown() override {
        if (previous)
            setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    // Runs the client on a thread while the loop serves it.
    template <class F>
    void withClient(F body) {
        bool done = false;
        std::thread client([&] {
            body();
            done = true;
        });
        loop.runUntil([&] { return done; }, 20);
        client.join();
    }
};

TEST_F(SocketServer, AClientInAnotherThreadTypesThroughTheSocket) {
    Server server("test.connection", "com.example.im", "EchoController");
    SocketFrontend frontend(server);
    ASSERT_TRUE(frontend.listen());
    // The loop answering keys runs in short slices, ahead of batch work on its core.
    if (const auto slice = threadSlice()) {
        EXPECT_EQ(*slice, 100'000);
    }
    struct stat st {};
    ASSERT_EQ(::stat(SocketFrontend::socketPath("test.connection").parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the socket's folder is private";

    Server second("test.connection", "com.example.im", "EchoController");
    SocketFrontend secondFrontend(second);
    EXPECT_FALSE(secondFrontend.listen()) << "one server per connection name";

    auto document = std::make_shared<DocumentClient>("com.example.term", "abc", Range{3, 0});
    withClient([&] {
        auto connection = InputMethodConnection::open("test.connection", document);
        ASSERT_TRUE(connection);
        auto& c = *connection.value();
        ASSERT_TRUE(c.activate());
        Event key;
        key.characters = "n";
        auto done = c.handle(key);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->handled);
        EXPECT_TRUE(done->panels.is_null()) << "panels only when asked for";
        key.characters = "x";
        EXPECT_TRUE(c.handle(key)->handled);
        key.characters = "q";
        EXPECT_FALSE(c.handle(key)->handled);
        auto menu = c.menu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->menu[0]["title"], "one");
        EXPECT_TRUE(c.performMenuItem(0));
        auto missing = c.performMenuItem(3);
        ASSERT_TRUE(missing) << "an item that does not exist is refused, the connection stays";
        EXPECT_EQ(missing->error, "menu item");
        EXPECT_TRUE(c.panels()->panels.is_array());
    });
    EXPECT_EQ(document->text(), "abcab");
    ASSERT_GE(document->calls().size(), 3u);
    EXPECT_EQ(document->calls()[0]["text"], "n3/3com.example.term");
}

// The other end of a socket the server adopted, driven from the test's thread.
class Peer {
public:
    Peer(SocketFrontend& frontend, ManualMainLoop& loop) : loop_(loop) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        frontend.adopt(pair[0]);
        fd_ = pair[1];
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Peer() { ::close(fd_); }

    // Sends `line` and serves it; the first line that comes back, or nothing when
    // the server closed the connection.
    std::optional<json> exchange(const std::string& line) {
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n > 0)
                rest.remove_prefix(static_cast<std::size_t>(n));
            else if (errno == EAGAIN)
                loop_.runUntilIdle();
            else
                return std::nullopt;
        }
        bool closed = false;
        loop_.runUntil(
            [&] {
                char chunk[65536];
                const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
                if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
                if (n == 0) closed = true;
                return closed || buffer_.find('\n') != std::string::npos;
            },
            5);
        const auto end = buffer_.find('\n');
        if (end == std::string::npos) return std::nullopt;
        auto parsed = json::parse(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
        return parsed;
    }
    // The answer that ends a request, past the client calls made on the way.
    std::optional<json> request(const std::string& line) {
        auto answer = exchange(line);
        while (answer && answer->contains("call")) answer = exchange("");
        return answer;
    }

private:
    ManualMainLoop& loop_;
    int fd_ = -1;
    std::string buffer_;
};

TEST_F(SocketServer, HostileLinesAreRefusedAndTheServerKeepsServing) {
    Server server("test.connection", "com.example.im", "EchoController");
    SocketFrontend frontend(server);
    frontend.setQueryWait(0);
    Peer peer(frontend, loop);
    ASSERT_EQ((*peer.exchange(R"({"op":"hello","bundleID":"com.example"})"
                              "\n"))
                  .value("error", ""),
              "");
    ASSERT_TRUE(peer.exchange(R"({"op":"activate"})"
                              "\n"));

    std::string deep = R"({"op":"event","event":)";
    deep += std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Case {
        std::string line;
        const char* error;
    };
    const std::string key = R"("type":10,"keyCode":45,"characters":"n")";
    const Case cases[] = {
        {"{\"op\":", "not JSON"},
        {"[1,2]", "not an object"},
        {"\"event\"", "not an object"},
        {"{\"op\":\"event\"}\xff", "not JSON"},
        {R"({"op":5})", "op missing"},
        {R"({"op":null})", "op missing"},
        {R"({"op":"launch"})", "unknown request"},
        {R"({"op":"hello"})", "hello twice"},
        {R"({"op":"event"})", "event missing"},
        {R"({"op":"event","event":[]})", "event missing"},
        {R"({"op":"event","event":{"type":"10","keyCode":45}})", "event type"},
        {R"({"op":"event","event":{"type":11,"keyCode":45}})", "event type"},
        {R"({"op":"event","event":{"type":10.0,"keyCode":45}})", "event type"},
        {R"({"op":"event","event":{"type":10}})", "key code"},
        {R"({"op":"event","event":{"type":10,"keyCode":-1}})", "key code"},
        {R"({"op":"event","event":{"type":10,"keyCode":65536}})", "key code"},
        {R"({"op":"event","event":{"type":10,"keyCode":1e300}})", "key code"},
        {R"({"op":"event","event":{"type":10,"keyCode":18446744073709551616}})", "key code"},
        {R"({"op":"event","event":{"type":10,"keyCode":null}})", "key code"},
        {R"({"op":"event","event":{"type":10,"keyCode":[45]}})", "key code"},
        {R"({"op":"event","event":{"type":10,"keyCode":45,"characters":5}})", "characters"},
        {R"({"op":"event","event":{)" + key + R"(,"charactersIgnoringModifiers":{}}})", "characters"},
        {R"({"op":"event","event":{"type":10,"keyCode":45,"characters":")" + std::string(300, 'n') + "\"}}",
         "characters"},
        {R"({"op":"event","event":{)" + key + R"(,"flags":-1}})", "flags"},
        {R"({"op":"event","event":{)" + key + R"(,"flags":1e300}})", "flags"},
        {R"({"op":"event","event":{)" + key + R"(,"time":"now"}})", "time"},
        {R"({"op":"event","event":{)" + key + R"(,"time":1e300}})", "time"},
        {deep, "nested too deeply"},
        {R"({"op":"menuAction"})", "menu item"},
        {R"({"op":"menuAction","index":"0"})", "menu item"},
        {R"({"op":"menuAction","index":null})", "menu item"},
        {R"({"op":"menuAction","index":[0]})", "menu item"},
        {R"({"op":"menuAction","index":-1})", "menu item"},
        {R"({"op":"menuAction","index":1})", "menu item"},
        {R"({"op":"menuAction","index":0.5})", "menu item"},
        {R"({"op":"menuAction","index":1e300})", "menu item"},
        {R"({"op":"panels","subscribe":"yes"})", "subscribe"},
        {R"({"op":"click"})", "click"},
        {R"({"op":"click","x":"1","y":2})", "click"},
        {R"({"op":"click","x":1,"y":1e300})", "click"},
        // Context that fails its checks is left out; the event itself is served.
        {R"({"op":"event","event":{)" + key + R"(},"caret":[1,2],"selected":[-1,0],"marked":"x"})", ""},
        {R"({"reply":[0,0],"id":"x"})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 120));
        if (!c.error) {
            // A stray answer gets none.
            EXPECT_TRUE(peer.request(c.line + "\n" +
                                     R"({"op":"menu"})"
                                     "\n")
                            ->contains("menu"));
            continue;
        }
        auto answer = peer.request(c.line + "\n");
        ASSERT_TRUE(answer) << "the connection stays";
        EXPECT_EQ(answer->value("op", ""), "done");
        EXPECT_EQ(answer->value("error", ""), c.error);
        // And the next request is served.
        auto next = peer.request(R"({"op":"event","event":{)" + key + "}}\n");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->value("handled", false), true);
    }
    EXPECT_EQ(frontend.clientCount(), 1u);

    // A line past the limit: the client is dropped, and the server serves others.
    EXPECT_EQ(peer.exchange(std::string(wire::kLineLimit + 2, ' '))->value("error", ""), "line too long");
    EXPECT_FALSE(peer.exchange("").has_value());
    loop.runUntilIdle();
    EXPECT_EQ(frontend.clientCount(), 0u);
    Peer other(frontend, loop);
    EXPECT_EQ(other
                  .exchange(R"({"op":"hello"})"
                            "\n")
                  ->value("op", ""),
              "done");
}

// The pointer stand-in: a tool clicks the input method's panels at a point on the
// screen and sees where their buttons are.
TEST_F(SocketServer, AClickFromAToolReachesThePanelUnderIt) {
    Server server("test.connection", "com.example.im", "EchoController");
    SocketFrontend frontend(server);
    Peer peer(frontend, loop);
    ASSERT_TRUE(peer.exchange(R"({"op":"hello"})"
                              "\n"));
    int taps = 0;
    Panel panel(Rect(), window::kStyleNonactivatingPanel, true);
    auto host = std::make_shared<ui::HostingView>();
    host->setRootView(
        ui::onTap(ui::frame(ui::shape({}, Color::black()), ui::FrameSpec::fixed(40, 20)), [&] { ++taps; }));
    panel.setContentView(host);
    panel.setFrame(Rect(100, 100, 40, 20));
    panel.orderFrontRegardless();

    auto answer = peer.request(R"({"op":"click","x":110,"y":105})"
                               "\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(taps, 1);
    ASSERT_EQ(answer->at("panels").size(), 1u);
    EXPECT_EQ(answer->at("panels")[0]["taps"], json::parse("[[100,100,40,20]]"));
    answer = peer.request(R"({"op":"click","x":10,"y":10})"
                          "\n");
    EXPECT_EQ(taps, 1) << "nothing there";
}

// Shows its panel on every key, through the window server's deferred updates.
class PanelController final : public InputController {
public:
    using InputController::InputController;
    static inline Panel* panel = nullptr;
    bool handleEvent(const Event*, TextInput*) override {
        WindowServer::shared().update(panel, [] { panel->orderFrontRegardless(); });
        return true;
    }
};

// A key's answer goes out before the panel it changed is drawn; the panel follows
// at the next frame, and a request for the panels sees it at once.
TEST_F(SocketServer, TheAnswerGoesOutFirstAndThePanelFollowsAtTheNextFrame) {
    ControllerClasses::registerClass("PanelController", [](Server* s, std::shared_ptr<TextInput> c) {
        return std::make_shared<PanelController>(s, std::move(c));
    });
    Panel panel(Rect(0, 0, 40, 20), window::kStyleNonactivatingPanel, true);
    PanelController::panel = &panel;
    Server server("test.connection", "com.example.im", "PanelController");
    SocketFrontend frontend(server);
    Peer peer(frontend, loop);
    ASSERT_TRUE(peer.request(R"({"op":"hello"})"
                             "\n"));
    Event key;
    key.characters = "n";
    const std::string line = wire::encodeEvent(key, {});

    auto answer = peer.request(line);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("handled", false), true);
    EXPECT_FALSE(panel.isVisible());
    loop.advance(FrameTimer::kInterval);
    EXPECT_TRUE(panel.isVisible());

    panel.orderOut();
    ASSERT_TRUE(peer.request(line));
    EXPECT_FALSE(panel.isVisible());
    answer = peer.request(R"({"op":"panels"})"
                          "\n");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->contains("panels")) << answer->dump();
    EXPECT_EQ(answer->at("panels").size(), 1u);
    EXPECT_TRUE(panel.isVisible());
    PanelController::panel = nullptr;
    WindowServer::shared().reset();
}

// A client's end of a socket pair the frontend adopted, spoken to from a client
// thread while the test's thread runs the loop.
class ThreadClient {
public:
    explicit ThreadClient(SocketFrontend& frontend) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        frontend.adopt(pair[0]);
        fd_ = pair[1];
    }
    ~ThreadClient() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // The next line, or nothing when none came within `seconds` or the server closed.
    std::optional<json> line(double seconds) {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                auto parsed = json::parse(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                return parsed;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

// Asks its client for the selection on every key; counts the keys it served.
class AskingController final : public InputController {
public:
    using InputController::InputController;
    static inline int events = 0;
    static inline int eventsAtMenu = -1;
    bool handleEvent(const Event*, TextInput* sender) override {
        sender->selectedRange();
        ++events;
        return true;
    }
    Menu menu() override {
        eventsAtMenu = events;
        return {};
    }
};

const std::string kHello = "{\"op\":\"hello\"}\n";
const std::string kActivate = "{\"op\":\"activate\"}\n";

// A key without the client's caret or ranges: the controller has to ask.
std::string bareKey() {
    Event key;
    key.keyCode = 45;
    key.characters = "n";
    return wire::encodeEvent(key, {});
}

// Waits on a client thread for another thread's flag, 20 s at most.
bool await(const std::atomic<bool>& flag) {
    for (int i = 0; i < 20000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

std::string replyTo(const json& query) {
    return R"({"reply":[0,0],"id":)" + std::to_string(query.value("id", 0)) + "}\n";
}

// Forty keys in one write, each query answered after 0.2 s: the slow client's
// further keys wait for its next turn, so another client's request that came during
// the first wait is served after one or two of them, not after all forty.
TEST_F(SocketServer, AClientAnsweringSlowlyHoldsTheOthersForOneWaitAtMost) {
    ControllerClasses::registerClass("AskingController", [](Server* s, std::shared_ptr<TextInput> c) {
        return std::make_shared<AskingController>(s, std::move(c));
    });
    AskingController::events = 0;
    AskingController::eventsAtMenu = -1;
    Server server("test.connection", "com.example.im", "AskingController");
    SocketFrontend frontend(server);
    // Long enough that the answers come in time however loaded the machine is.
    frontend.setQueryWait(3);
    ThreadClient slow(frontend), other(frontend);

    std::atomic<bool> otherReady = false, asked = false, otherSent = false, otherServed = false, slowEnded = false;
    std::thread otherThread([&] {
        other.send(kHello);
        otherReady = other.line(10).has_value();
        if (!await(asked)) return;
        other.send("{\"op\":\"menu\"}\n");
        otherSent = true;
        otherServed = other.line(20).has_value();
    });
    std::thread slowThread([&] {
        if (!await(otherReady)) {
            slowEnded = true;
            return;
        }
        std::string lines = kHello + kActivate;
        for (int i = 0; i < 40; ++i) lines += bareKey();
        slow.send(lines);
        for (int idle = 0; !otherServed && idle < 400;) {
            auto line = slow.line(0.05);
            if (!line || !line->contains("call")) {
                idle += !line;
                continue;
            }
            asked = true;
            await(otherSent);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            slow.send(replyTo(*line));
        }
        slow.close();
        slowEnded = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return slowEnded.load(); }, 60));
    otherThread.join();
    slowThread.join();
    ASSERT_TRUE(otherServed);
    EXPECT_GE(AskingController::eventsAtMenu, 1);
    EXPECT_LE(AskingController::eventsAtMenu, 2) << "one turn of the slow client, two if its turn came first";
}

// Answers that come after the wait ran out: the client is not waited for again,
// its late answers notwithstanding, and its keys are still served.
TEST_F(SocketServer, AClientWhoseAnswersComeLateIsNotWaitedForAgain) {
    ControllerClasses::registerClass("AskingController", [](Server* s, std::shared_ptr<TextInput> c) {
        return std::make_shared<AskingController>(s, std::move(c));
    });
    AskingController::events = 0;
    Server server("test.connection", "com.example.im", "AskingController");
    SocketFrontend frontend(server);
    frontend.setQueryWait(0.1);
    ThreadClient late(frontend);

    int queries = 0, handled = 0;
    withClient([&] {
        late.send(kHello + kActivate);
        ASSERT_TRUE(late.line(10));
        ASSERT_TRUE(late.line(10));
        // One key at a time, each after the answer to the one before.
        for (int i = 0; i < 4; ++i) {
            late.send(bareKey());
            for (;;) {
                auto line = late.line(10);
                ASSERT_TRUE(line);
                if (line->contains("call")) {
                    ++queries;
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    late.send(replyTo(*line));
                    continue;
                }
                handled += line->value("handled", false);
                break;
            }
        }
    });
    EXPECT_EQ(handled, 4);
    EXPECT_EQ(AskingController::events, 4);
    EXPECT_EQ(queries, 1);
}

// With every place taken, a newcomer still gets in: a connection that never
// activated gives way first, taken from the process holding the most; one that
// activated gives way only from a process holding more than the newcomer's would.
// This process's own earlier client keeps its place either way.
TEST_F(SocketServer, AtTheClientLimitANewcomerIsServedAndPlacesAreTakenFairly) {
    struct Case {
        const char* name;
        std::string said;  // by every connection before the newcomer came
    };
    const Case cases[] = {
        {"idle connections that never said hello", ""},
        {"connections that said hello and never activated", kHello},
        {"connections that activated", kHello + kActivate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server("test.connection", "com.example.im", "EchoController");
        SocketFrontend frontend(server);
        ASSERT_TRUE(frontend.listen());
        Peer mine(frontend, loop);
        for (std::size_t end = 0, start = 0; (end = c.said.find('\n', start)) != std::string::npos; start = end + 1)
            ASSERT_TRUE(mine.exchange(c.said.substr(start, end - start + 1)));

        // Another process takes the other places and holds them until told.
        int ready[2], hold[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        const auto path = SocketFrontend::socketPath("test.connection");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
            for (std::size_t i = 1; i < SocketFrontend::kClientLimit; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
                if (!c.said.empty() && ::write(fd, c.said.data(), c.said.size()) < 0) ::_exit(1);
            }
            if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            char byte;
            while (::read(hold[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        EXPECT_TRUE(loop.runUntil(
            [&] {
                pollfd p{ready[0], POLLIN, 0};
                return ::poll(&p, 1, 0) == 1 && frontend.clientCount() == SocketFrontend::kClientLimit;
            },
            20));
        loop.runUntilIdle();

        auto document = std::make_shared<DocumentClient>("com.example.newcomer", "", Range{0, 0});
        withClient([&] {
            auto connection = InputMethodConnection::open("test.connection", document);
            ASSERT_TRUE(connection) << "the newcomer is served";
            ASSERT_TRUE(connection.value()->activate());
            Event key;
            key.characters = "n";
            auto done = connection.value()->handle(key);
            ASSERT_TRUE(done);
            EXPECT_TRUE(done->handled);
        });
        EXPECT_TRUE(mine.exchange(R"({"op":"menu"})"
                                  "\n"))
            << "this process's earlier client keeps its place";

        ::close(hold[1]);
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(SocketServer, NothingListensWithoutAServer) {
    auto document = std::make_shared<DocumentClient>();
    EXPECT_FALSE(InputMethodConnection::open("nobody.here", document));
}

TEST(InputSourceRegistry, RegistersEnablesAndLists) {
    testing::TempFolder home;
    const char* old = std::getenv("HOME");
    std::string previous = old ? old : "";
    setenv("HOME", home.path().c_str(), 1);
    const auto bundle = home.path() / "Im.app";
    std::filesystem::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.example.im</string></dict></plist>";
    EXPECT_EQ(tis::registerInputSource(home.path() / "Missing.app"), tis::paramErr);
    EXPECT_EQ(tis::registerInputSource(bundle), tis::noErr);
    EXPECT_EQ(tis::registerInputSource(bundle), tis::noErr) << "registering again keeps one entry";
    auto all = tis::createInputSourceList("com.example.im", true);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_TRUE(tis::createInputSourceList("com.example.im", false)->empty());
    EXPECT_EQ(tis::enableInputSource(all->front()), tis::noErr);
    EXPECT_EQ(tis::createInputSourceList("com.example.im", false)->size(), 1u);
    EXPECT_EQ(tis::enableInputSource({"com.example.other", bundle, false}), tis::sourceNotFound);
    if (old) setenv("HOME", previous.c_str(), 1);
}

}  // namespace
}  // namespace sivo::imk
