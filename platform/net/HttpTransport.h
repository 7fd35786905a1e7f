#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/Result.h"

// The one HTTPS client of the system, over libcurl. Every transfer of the process
// shares one session (connections, DNS and TLS sessions are reused).
//
// Safety rules applied to every request:
// - only https, plain http only to loopback addresses (127.0.0.0/8, ::1, localhost);
//   no user name or password inside the URL;
// - redirects are never followed: a 3xx reply is returned as it is;
// - certificates are always verified; the PEM file named by SIVO_GATEWAY_CA_FILE,
//   when set, is trusted in addition to the system's authorities;
// - header names must be tokens and values must not hold CR, LF or NUL;
// - nothing about a request (URL, headers, body) is logged.
namespace sivo {

// Error.domain of transport failures; Error.code is an HttpErrorCode. A cancelled
// transfer fails with the system-wide cancellation error instead: domain
// "cancelled", code 0, "已取消".
inline constexpr std::string_view kHttpErrorDomain = "http";
inline constexpr std::string_view kHttpCancelledDomain = "cancelled";

enum class HttpErrorCode {
    invalidRequest = 1,  // bad method, header or body source
    unsafeURL,           // not https, or http beyond loopback, or unparsable
    timedOut,            // no byte moved for the idle time-out, or the deadline passed
    cannotConnect,
    secureConnectionFailed,
    fileUnreadable,    // the upload's source file
    responseTooLarge,  // body (or one streamed line) over the request's limit
    notHTTP,           // the peer answered with something that is not HTTP
    connectionLost,    // the reply broke off
    network,           // any other transfer failure
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body sent from memory. Ignored when `bodyFile` is set.
    std::optional<std::string> body;
    // The body streamed from this file (uploads); its size is sent as Content-Length.
    std::optional<std::filesystem::path> bodyFile;
    // Idle time-out: the transfer fails once no byte has moved for this long.
    double timeoutSeconds = 60;
    // Overall deadline: the transfer fails with the time-out error once it has run
    // this long, however bytes trickle in (0: none). Every gateway call sets one.
    double deadlineSeconds = 0;
    // Largest body kept in memory, or largest single line when streaming lines.
    std::size_t maxResponseBytes = 64u << 20;
    // Largest reply read as streamed lines, all lines together.
    std::size_t maxStreamedBytes = 256u << 20;
};

struct HttpResponseHead {
    int status = 0;
    // Headers of the final response, in order, names as the server sent them.
    std::vector<std::pair<std::string, std::string>> headers;

    // First value of `name`, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse : HttpResponseHead {
    std::string body;
};

class HttpTransport {
public:
    // Decides after the head whether the body is read at all (false: stop now).
    using HeadHandler = std::function<bool(const HttpResponseHead& head)>;
    // One line of the body without its end (LF, CR or CRLF); false stops reading.
    using LineHandler = std::function<bool(std::string_view line)>;

    static HttpTransport& shared();

    // Blocking: runs the whole transfer on the calling thread (a worker thread).
    Result<HttpResponse> perform(const HttpRequest& request, const CancellationToken& cancel = {});

    // Blocking: reads the body line by line as it arrives. A handler that stops
    // early is not a failure: the head is returned. Handlers run on the calling
    // thread. An unfinished last line is delivered at the end of the body.
    Result<HttpResponseHead> performLines(const HttpRequest& request, const CancellationToken& cancel,
                                          const HeadHandler& onHead, const LineHandler& onLine);

    // Runs perform() on the network workers and posts the result to
    // MainLoop::main(); a request the workers drop when they stop fails as cancelled.
    void send(HttpRequest request, CancellationToken cancel, std::function<void(Result<HttpResponse>)> completion);

    // The reason a request would be refused before anything is sent, or nothing.
    static std::optional<Error> check(const HttpRequest& request);
    // The host name of a URL ("gateway.example.com"); nothing when it does not parse.
    static std::optional<std::string> hostOf(const std::string& url);

    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

private:
    HttpTransport();
    ~HttpTransport();
    struct Session;
    Session* session_;
};

}  // namespace sivo
