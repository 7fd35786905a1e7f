#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodConnection.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/ipc/TextInputSources.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "testing/doubles/TempFolder.h"

namespace sivo::imk {
namespace {

using nlohmann::json;
constexpr Range kCurrent = Range::notFound();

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
    ASSERT_TRUE(server.listen());
    struct stat st {};
    ASSERT_EQ(::stat(Server::socketPath("test.connection").parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the socket's folder is private";

    Server second("test.connection", "com.example.im", "EchoController");
    EXPECT_FALSE(second.listen()) << "one server per connection name";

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
    Peer(Server& server, ManualMainLoop& loop) : loop_(loop) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        server.adopt(pair[0]);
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
    server.setQueryWait(0);
    Peer peer(server, loop);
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
    EXPECT_EQ(server.socketClientCount(), 1u);

    // A line past the limit: the client is dropped, and the server serves others.
    EXPECT_EQ(peer.exchange(std::string(wire::kLineLimit + 2, ' '))->value("error", ""), "line too long");
    EXPECT_FALSE(peer.exchange("").has_value());
    loop.runUntilIdle();
    EXPECT_EQ(server.socketClientCount(), 0u);
    Peer other(server, loop);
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
    Peer peer(server, loop);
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
    Peer peer(server, loop);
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
