#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodConnection.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/ipc/TextInputSources.h"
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
         "hello world", {6, 5},
         {{[](auto& d) { d.setMarkedText("n", {1, 0}, kCurrent); }, "hello n", {7, 0}, {6, 1}},
          {[](auto& d) { d.setMarkedText("ni hao", {6, 0}, kCurrent); }, "hello ni hao", {12, 0}, {6, 6}},
          {[](auto& d) { d.insertText("你好", kCurrent); }, "hello 你好", {8, 0}, {NSNotFound, 0}}}},
        {"an empty marked text unmarks and removes the marked text",
         "ab", {1, 0},
         {{[](auto& d) { d.setMarkedText("ni", {2, 0}, kCurrent); }, "anib", {3, 0}, {1, 2}},
          {[](auto& d) { d.setMarkedText("", {0, 0}, kCurrent); }, "ab", {1, 0}, {NSNotFound, 0}}}},
        {"an empty marked text without a marked range deletes the selection",
         "hello world", {0, 5},
         {{[](auto& d) { d.setMarkedText("", {0, 0}, kCurrent); }, " world", {0, 0}, {NSNotFound, 0}}}},
        {"a replacement range wins", "abcdef", {6, 0},
         {{[](auto& d) { d.insertText("X", {1, 2}); }, "aXdef", {2, 0}, {NSNotFound, 0}}}},
        {"UTF-16 ranges around characters outside the basic plane", "😀", {2, 0},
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
        if (previous) setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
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
    struct stat st{};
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
        EXPECT_EQ((*done)["handled"], true);
        EXPECT_TRUE((*done)["panels"].is_array());
        key.characters = "x";
        EXPECT_EQ((*c.handle(key))["handled"], true);
        key.characters = "q";
        EXPECT_EQ((*c.handle(key))["handled"], false);
        auto menu = c.menu();
        ASSERT_TRUE(menu);
        EXPECT_EQ((*menu)["menu"][0]["title"], "one");
        EXPECT_TRUE(c.performMenuItem(0));
        EXPECT_FALSE(c.performMenuItem(3)) << "an item that does not exist ends the connection";
    });
    EXPECT_EQ(document->text(), "abcab");
    ASSERT_GE(document->calls().size(), 3u);
    EXPECT_EQ(document->calls()[0]["text"], "n3/3com.example.term");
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
