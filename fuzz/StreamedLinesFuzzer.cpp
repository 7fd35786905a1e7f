// The streamed-reply line reader: a reply body cut into lines (LF, CR or CR LF)
// as it arrives in pieces, and the recogniser's event stream read through it.
// Replies come from a loopback server of our own that writes the fuzzed body in
// fuzzed pieces, so the real transfer code reads them.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FuzzCheck.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "platform/net/HttpTransport.h"

using namespace sivo;
using sivo::fuzz::shown;

namespace {

// One reply at a time: the body and the sizes of the pieces it is written in.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream"; }

    void setReply(std::string body, std::vector<std::size_t> pieces) {
        std::lock_guard guard(lock_);
        body_ = std::move(body);
        pieces_ = std::move(pieces);
    }

private:
    void serve() {
        for (;;) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            int on = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string body;
            std::vector<std::size_t> pieces;
            {
                std::lock_guard guard(lock_);
                body = body_;
                pieces = pieces_;
            }
            std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n";
            bool open = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) >= 0;
            std::size_t at = 0;
            for (std::size_t i = 0; open && at < body.size(); ++i) {
                std::size_t piece = i < pieces.size() ? pieces[i] : body.size() - at;
                piece = std::min(std::max<std::size_t>(piece, 1), body.size() - at);
                open = ::send(connection, body.data() + at, piece, MSG_NOSIGNAL) >= 0;
                at += piece;
            }
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex lock_;
    std::string body_;
    std::vector<std::size_t> pieces_;
};

LoopbackServer& server() {
    static auto* instance = new LoopbackServer;
    return *instance;
}

// The lines a reader must see: split at LF, CR and CR LF (one break), an
// unfinished last line included.
std::vector<std::string> referenceLines(std::string_view body) {
    std::vector<std::string> lines;
    std::string pending;
    bool afterCR = false;
    for (char c : body) {
        if (afterCR && c == '\n') {
            afterCR = false;
            continue;
        }
        afterCR = c == '\r';
        if (c == '\n' || c == '\r') {
            lines.push_back(std::move(pending));
            pending.clear();
        } else {
            pending += c;
        }
    }
    if (!pending.empty()) lines.push_back(std::move(pending));
    return lines;
}

void checkLines(FuzzedDataProvider& provider) {
    const std::size_t lineLimit = provider.ConsumeIntegralInRange<std::size_t>(1, 256);
    const std::size_t stopAfter = provider.ConsumeIntegralInRange<std::size_t>(0, 64);  // 0: read to the end
    std::vector<std::size_t> pieces;
    for (int i = provider.ConsumeIntegralInRange(0, 8); i > 0; --i)
        pieces.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 64));
    const std::string body = provider.ConsumeRemainingBytesAsString();
    server().setReply(body, pieces);

    HttpRequest request;
    request.url = server().url();
    request.timeoutSeconds = 10;
    request.maxResponseBytes = lineLimit;
    std::vector<std::string> seen;
    auto head = HttpTransport::shared().performLines(
        request, {}, [](const HttpResponseHead& head) { return head.status == 200; },
        [&](std::string_view line) {
            seen.emplace_back(line);
            return stopAfter == 0 || seen.size() < stopAfter;
        });

    // What the reader owes: every line up to the first that is too long, or up to
    // the handler's stop.
    auto expected = referenceLines(body);
    std::size_t tooLong = expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i].size() > lineLimit) {
            tooLong = i;
            break;
        }
    std::size_t owed = std::min(tooLong, stopAfter == 0 ? expected.size() : stopAfter);
    const bool stoppedFirst = stopAfter != 0 && stopAfter <= tooLong;
    if (tooLong < expected.size() && !stoppedFirst) {
        FUZZ_CHECK(!head.ok() && head.error().code == static_cast<int>(HttpErrorCode::responseTooLarge),
                   "an over-long line must fail the reply: " + shown(body));
    } else {
        FUZZ_CHECK(head.ok(),
                   "reply failed (" + (head.ok() ? std::string() : head.error().message) + "): " + shown(body));
        FUZZ_CHECK(head->status == 200, "status lost");
    }
    expected.resize(owed);
    FUZZ_CHECK(seen == expected, "lines differ from the body's lines: " + shown(body));
}

// The recogniser's reading of an event stream: partial texts only grow, and the
// result is the last of them, trimmed.
void checkEvents(FuzzedDataProvider& provider) {
    std::vector<std::size_t> pieces;
    for (int i = provider.ConsumeIntegralInRange(0, 8); i > 0; --i)
        pieces.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 64));
    const std::string body = provider.ConsumeRemainingBytesAsString();
    server().setReply(body, pieces);

    HttpRequest request;
    request.method = "POST";
    request.url = server().url();
    request.body = "{}";
    request.timeoutSeconds = 10;
    request.maxResponseBytes = 1u << 20;
    std::vector<std::string> partials;
    auto transcript =
        GatewayBatchRecognizer::stream(request, [&](const std::string& text) { partials.push_back(text); });
    FUZZ_CHECK(transcript.ok(), "stream failed (" + (transcript.ok() ? std::string() : transcript.error().message) +
                                    "): " + shown(body));
    for (std::size_t i = 1; i < partials.size(); ++i)
        FUZZ_CHECK(partials[i].starts_with(partials[i - 1]) && partials[i].size() > partials[i - 1].size(),
                   "partial text shrank: " + shown(body));
    if (partials.empty()) {
        FUZZ_CHECK(transcript->empty(), "text from nowhere: " + shown(body));
    } else {
        FUZZ_CHECK(
            partials.back().find(*transcript) != std::string::npos && transcript->size() <= partials.back().size(),
            "result is not the last partial text: " + shown(body));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider provider(data + 1, size - 1);
    if (data[0] & 1)
        checkEvents(provider);
    else
        checkLines(provider);
    return 0;
}
