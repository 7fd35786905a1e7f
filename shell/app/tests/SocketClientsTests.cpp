#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodConnection.h"
#include "platform/imk/SocketFrontend.h"
#include "platform/imk/WireFormat.h"
#include "testing/doubles/TempFolder.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

constexpr const char* kConnection = "com.tolm.inputmethod.Sivo_Connection";

int connectRaw() {
    const auto path = imk::SocketFrontend::socketPath(kConnection);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string keyLine(std::uint16_t code, const char* chars) {
    imk::Event e;
    e.keyCode = code;
    e.characters = chars;
    e.charactersIgnoringModifiers = chars;
    // No caret or ranges along: the input method has to ask.
    return imk::wire::encodeEvent(e, {});
}

class SocketClients : public ::testing::Test {
protected:
    testing::TempFolder runtime;
    std::optional<std::string> previous;
    void SetUp() override {
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) previous = r;
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    }
    void TearDown() override {
        if (previous)
            setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
};

// One client never reads what the input method sends, another never answers its
// queries; a third types at full speed all the while.
TEST_F(SocketClients, AStuckClientCostsTheOthersNothing) {
    testing::ImeHarness ime;
    imk::SocketFrontend frontend(*ime.server);
    // A wait long enough to tell a key held up by the silent client from a key
    // that is merely slow (sanitizers, a loaded machine).
    constexpr double kQueryWait = 1.0;
    frontend.setQueryWait(kQueryWait);
    ASSERT_TRUE(frontend.listen());

    // Floods keys (n, Delete, ...) and reads nothing.
    std::atomic<bool> floodEnded = false;
    const int flooder = connectRaw();
    std::thread flood([&] {
        std::string lines = "{\"op\":\"hello\",\"bundleID\":\"com.example.stuck\"}\n";
        for (int i = 0; i < 3000; ++i) lines += i % 2 ? keyLine(51, "\x7f") : keyLine(45, "n");
        sendAll(flooder, lines);  // blocks until the input method gives up on it
        floodEnded = true;
    });

    // Reads, but answers no query; it was active when its first key came.
    std::atomic<bool> silentAsked = false;
    std::atomic<bool> stop = false;
    std::thread silent([&] {
        const int fd = connectRaw();
        std::string buffer;
        auto awaitDone = [&] {
            for (;;) {
                if (auto end = buffer.find("\"op\":\"done\""); end != std::string::npos) {
                    buffer.erase(0, buffer.find('\n', end) + 1);
                    return true;
                }
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0) return false;
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return false;
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
        };
        sendAll(fd, "{\"op\":\"hello\",\"bundleID\":\"com.example.silent\"}\n{\"op\":\"activate\"}\n");
        awaitDone();
        awaitDone();
        sendAll(fd, keyLine(45, "n"));
        awaitDone();
        silentAsked = true;
        for (int i = 0; !stop && i < 400; ++i) {
            sendAll(fd, i % 2 ? keyLine(51, "\x7f") : keyLine(45, "n"));
            if (!awaitDone()) break;
        }
        ::close(fd);
    });

    auto document = std::make_shared<imk::DocumentClient>("com.example.typist");
    double slowest = 0;
    bool typed = false;
    std::thread typist([&] {
        while (!silentAsked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto opened = imk::InputMethodConnection::open(kConnection, document);
        ASSERT_TRUE(opened);
        auto& connection = *opened.value();
        ASSERT_TRUE(connection.activate());
        for (const char* key : {"n", "i", "h", "a", "o", " "}) {
            imk::Event e;
            e.keyCode = key[0] == ' ' ? 49 : testing::ImeHarness::keyCodeOf(key[0]);
            e.characters = key;
            e.charactersIgnoringModifiers = key;
            const auto start = std::chrono::steady_clock::now();
            auto done = connection.handle(e);
            slowest =
                std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ASSERT_TRUE(done && done->handled) << key;
        }
        typed = true;
    });
    EXPECT_TRUE(ime.loop.runUntil([&] { return typed; }, 30));
    typist.join();
    EXPECT_EQ(document->text(), "你好");
    EXPECT_LT(slowest, kQueryWait / 2) << "no key of the typist waits on the silent client";

    // The flooder's output has waited past the deadline: it is dropped.
    EXPECT_FALSE(floodEnded);
    ime.loop.advance(imk::SocketFrontend::kUnwritableDeadline + 1);
    EXPECT_TRUE(ime.loop.runUntil([&] { return floodEnded.load(); }, 10));
    flood.join();
    ::close(flooder);
    stop = true;
    ime.loop.runUntil([&] { return false; }, 0.2);
    silent.join();
    ime.loop.runUntil([&] { return frontend.clientCount() == 0; }, 5);
    EXPECT_EQ(frontend.clientCount(), 0u);
}

}  // namespace
}  // namespace sivo
