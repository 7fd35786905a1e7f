#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Pasteboard.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

// The CLIPBOARD of a private X server shared with xclip, the other application.
class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "no xclip";
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        pasteboard = std::make_unique<x11::X11Pasteboard>(*connection);
    }
    void TearDown() override {
        pasteboard.reset();
        connection.reset();
    }

    // Runs xclip with `input` on its standard input while the loop runs (the program
    // answers its requests meanwhile); its standard output, or nothing when it failed.
    std::optional<std::string> xclip(std::vector<std::string> arguments, const std::string& input = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return std::nullopt;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            setenv("DISPLAY", xserver.display().c_str(), 1);
            std::vector<char*> argv = {const_cast<char*>("xclip"), const_cast<char*>("-selection"),
                                       const_cast<char*>("clipboard")};
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("xclip", argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        if (!input.empty() && write(in[1], input.data(), input.size()) != ssize_t(input.size())) return std::nullopt;
        close(in[1]);
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        std::string output;
        int status = 0;
        bool ended = false;
        loop.runUntil(
            [&] {
                char buffer[4096];
                for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
                connection->dispatch();
                if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
                return ended;
            },
            10.0);
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
        close(out[0]);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return output;
    }

    // xclip takes the clipboard: waits for the owner change to be told.
    void otherCopies(std::vector<std::string> arguments, const std::string& input) {
        const std::int64_t before = pasteboard->changeCount();
        ASSERT_TRUE(xclip(std::move(arguments), input));
        EXPECT_TRUE(loop.runUntil([&] { return pasteboard->changeCount() > before; }, 10.0));
    }

    std::optional<std::string> readString() {
        bool done = false;
        std::optional<std::string> text;
        pasteboard->readString([&](std::optional<std::string> t) {
            text = std::move(t);
            done = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return done; }, 10.0));
        return text;
    }

    testing::PrivateXServer xserver{320, 240};
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<x11::X11Pasteboard> pasteboard;
};

// Text goes both ways as UTF-8; each change of owner raises the change count.
TEST_F(X11Clipboard, TextCopiedElsewhereIsReadAndTheProgramsTextIsPastedElsewhere) {
    EXPECT_EQ(readString(), std::nullopt) << "nobody owns the clipboard";

    otherCopies({"-i"}, "你好 world");
    EXPECT_EQ(readString(), "你好 world");

    const std::int64_t before = pasteboard->changeCount();
    pasteboard->setString("复制 text");
    EXPECT_GT(pasteboard->changeCount(), before);
    EXPECT_EQ(xclip({"-o"}), "复制 text");
    const auto targets = xclip({"-o", "-t", "TARGETS"});
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos) << *targets;
    const std::int64_t owned = pasteboard->changeCount();

    otherCopies({"-i"}, "again");
    EXPECT_GT(pasteboard->changeCount(), owned);
    EXPECT_EQ(pasteboard->string(), std::nullopt) << "the program's text is gone with the ownership";
    EXPECT_EQ(readString(), "again");
}

// Another application's typed data survives a snapshot, the program's own text in
// between, and the restore, byte for byte under its own target.
TEST_F(X11Clipboard, SnapshotAndRestoreKeepAnotherApplicationsTypedData) {
    const std::string html = "<b>粗</b> \x01\x02";
    otherCopies({"-t", "text/html", "-i"}, html);
    bool done = false;
    std::vector<PasteboardItem> snapshot;
    pasteboard->snapshot([&](std::vector<PasteboardItem> items) {
        snapshot = std::move(items);
        done = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return done; }, 10.0));
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].data("text/html"), html);

    pasteboard->setString("borrowed");
    EXPECT_EQ(xclip({"-o"}), "borrowed");
    pasteboard->restore(snapshot);
    EXPECT_EQ(xclip({"-o", "-t", "text/html"}), html);
    EXPECT_EQ(xclip({"-o"}), std::nullopt) << "no plain text was there to restore";
}

}  // namespace
}  // namespace sivo
