// The input method's socket frontend fed by a client at the other end of a socket
// pair: a real server with a controller that makes every client call. Whatever the
// client sends, the frontend answers each line or drops the client, never crashes
// or stalls, and a client it kept still has its next request served. Inputs of odd
// length run with a short query wait: the frontend then sends its queries and takes
// the answers, late answers and requests the input carries among them.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/base/MainLoop.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/SocketFrontend.h"

using namespace sivo;
using sivo::fuzz::shown;

namespace {

// Makes every call of the text-input protocol on each key.
class CallingController final : public imk::InputController {
public:
    using InputController::InputController;
    bool handleEvent(const imk::Event* event, imk::TextInput* sender) override {
        const auto selected = sender->selectedRange();
        const auto marked = sender->markedRange();
        const auto length = sender->length();
        const auto caret = sender->lineHeightRectangle(0);
        const auto text = sender->substring({0, length}).value_or("");
        sender->setMarkedText(event->characters + text, selected, marked);
        if (caret.width() > 0) sender->insertText(event->charactersIgnoringModifiers, imk::Range::notFound());
        return event->keyCode % 2 == 0;
    }
    imk::Menu menu() override {
        imk::Menu m;
        m.items.push_back({"one", "one:", "", false, [] {}});
        m.items.push_back(imk::MenuItem::separator());
        return m;
    }
};

struct Fixture {
    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
    imk::Server server{"fuzz.connection", "com.example.fuzz", "CallingController"};
    imk::SocketFrontend frontend{server};
    Fixture() {
        imk::ControllerClasses::registerClass("CallingController", [](imk::Server* s, auto client) {
            return std::make_shared<CallingController>(s, std::move(client));
        });
    }
};

// Short: nothing but the input answers, so a wait mostly runs out.
constexpr double kQueryWait = 0.002;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture* fixture = new Fixture();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    fixture->frontend.setQueryWait(size % 2 ? kQueryWait : 0);
    fixture->frontend.adopt(pair[0]);
    const int peer = pair[1];
    ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);

    const std::string input(reinterpret_cast<const char*>(data), size);
    // The input, then a request the server must answer if it kept the client.
    const std::string bytes = input + "\n{\"op\":\"panels\",\"probe\":true}\n";
    std::string received;
    bool closed = false;
    auto drain = [&] {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
            if (n > 0) {
                received.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) closed = true;
            return;
        }
    };
    std::size_t sent = 0;
    for (int round = 0; sent < bytes.size() && !closed; ++round) {
        FUZZ_CHECK(round < 100000, "the server stopped reading: " + shown(input));
        const ssize_t n = ::send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EPIPE)
            closed = true;
        fixture->loop.runUntilIdle();
        drain();
    }
    for (int round = 0; round < 3 && !closed; ++round) {
        fixture->loop.runUntilIdle();
        drain();
    }
    if (!closed) {
        // The last line is the answer to the probe.
        FUZZ_CHECK(!received.empty() && received.back() == '\n', "no answer to the probe: " + shown(input));
        const auto start = received.rfind('\n', received.size() - 2);
        const std::string_view last = std::string_view(received).substr(start == std::string::npos ? 0 : start + 1);
        FUZZ_CHECK(last.starts_with("{\"op\":\"done\""), "the probe went unanswered: " + shown(input));
    }
    ::close(peer);
    fixture->loop.runUntilIdle();
    FUZZ_CHECK(fixture->frontend.clientCount() == 0, "a closed client is kept: " + shown(input));
    return 0;
}
