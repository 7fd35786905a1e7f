#include "platform/net/HttpTransport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/RegularFile.h"
#include "platform/base/Text.h"
#include "platform/base/WorkerPool.h"

namespace sivo {

namespace {

using Clock = std::chrono::steady_clock;

Error httpError(HttpErrorCode code, std::string message) {
    return Error{std::string(kHttpErrorDomain), static_cast<int>(code), std::move(message)};
}

Error cancelledError() { return Error{std::string(kHttpCancelledDomain), 0, "已取消"}; }

bool isTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

bool isSafeHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Parses and vets the URL; the handle is what the transfer uses, so what was
// checked is what is fetched.
Result<UrlHandle> vetURL(const std::string& text) {
    auto unsafe = [] { return httpError(HttpErrorCode::unsafeURL, "不安全或无效的网址"); };
    if (text.find_first_of(std::string_view("\r\n\0 ", 4)) != std::string::npos) return unsafe();
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return unsafe();
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return unsafe();
    if (urlPart(url.get(), CURLUPART_USER) || urlPart(url.get(), CURLUPART_PASSWORD)) return unsafe();
    if (*scheme == "https") return url;
    if (*scheme == "http" && isLoopbackHost(*host)) return url;
    return unsafe();
}

CURLcode addExtraAuthority(CURL*, void* sslContext, void* userData) {
    const auto* path = static_cast<const std::string*>(userData);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

struct Transfer {
    const HttpRequest& request;
    const CancellationToken& cancel;
    CURL* easy = nullptr;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDown = 0, lastUp = 0;

    bool cancelled = false;
    bool timedOut = false;
    bool tooLarge = false;
    bool fileFailed = false;
    bool stoppedByHandler = false;

    std::FILE* file = nullptr;

    HttpResponseHead head;
    bool headDelivered = false;

    // Whole-body mode.
    std::string* body = nullptr;
    // Line mode.
    const HttpTransport::HeadHandler* onHead = nullptr;
    const HttpTransport::LineHandler* onLine = nullptr;
    std::string pending;
    bool afterCR = false;
    std::size_t streamed = 0;

    Transfer(const HttpRequest& r, const CancellationToken& c) : request(r), cancel(c) {}

    void touch() { lastActivity = Clock::now(); }

    bool deliverHead() {
        if (headDelivered) return true;
        headDelivered = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        head.status = static_cast<int>(code);
        if (onHead && !(*onHead)(head)) {
            stoppedByHandler = true;
            return false;
        }
        return true;
    }

    bool emitLine() {
        bool go = (*onLine)(pending);
        pending.clear();
        touch();
        if (!go) stoppedByHandler = true;
        return go;
    }

    bool takeLines(const char* data, std::size_t size) {
        // A stream ends somewhere: past its budget it fails as a body too large would.
        streamed += size;
        if (streamed > request.maxStreamedBytes) {
            tooLarge = true;
            return false;
        }
        for (std::size_t i = 0; i < size; ++i) {
            char c = data[i];
            if (afterCR) {
                afterCR = false;
                if (c == '\n') continue;
            }
            if (c == '\n' || c == '\r') {
                afterCR = c == '\r';
                if (!emitLine()) return false;
                continue;
            }
            // Copy the run up to the next line end in one go.
            std::size_t end = i;
            while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
            if (pending.size() + (end - i) > request.maxResponseBytes) {
                tooLarge = true;
                return false;
            }
            pending.append(data + i, end - i);
            i = end - 1;
        }
        return true;
    }

    static std::size_t onHeaderData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        self->touch();
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            self->head.headers.clear();  // a new response (after 1xx) starts
        } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            std::string_view name = line.substr(0, colon);
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            self->head.headers.emplace_back(std::string(name), std::string(value));
        }
        return length;
    }

    static std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        self->touch();
        if (!self->deliverHead()) return 0;
        if (self->body) {
            if (self->body->size() + length > self->request.maxResponseBytes) {
                self->tooLarge = true;
                return 0;
            }
            self->body->append(data, length);
            return length;
        }
        if (self->onLine && !self->takeLines(data, length)) return 0;
        return length;
    }

    static std::size_t onUploadData(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        if (self->cancel.isCancelled()) {
            self->cancelled = true;
            return CURL_READFUNC_ABORT;
        }
        std::size_t got = std::fread(buffer, 1, size * count, self->file);
        if (got == 0 && std::ferror(self->file)) {
            self->fileFailed = true;
            return CURL_READFUNC_ABORT;
        }
        if (got > 0) self->touch();
        return got;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* self = static_cast<Transfer*>(user);
        if (self->cancel.isCancelled()) {
            self->cancelled = true;
            return 1;
        }
        if (down != self->lastDown || up != self->lastUp) {
            self->lastDown = down;
            self->lastUp = up;
            self->touch();
        }
        return 0;
    }

    static int onConnected(void* user, char*, char*, int, int) {
        static_cast<Transfer*>(user)->touch();
        return CURL_PREREQFUNC_OK;
    }
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Error mapFailure(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return httpError(HttpErrorCode::timedOut, "请求超时");
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return httpError(HttpErrorCode::cannotConnect, "无法连接到服务器");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED: return httpError(HttpErrorCode::secureConnectionFailed, "无法建立安全连接");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL: return httpError(HttpErrorCode::notHTTP, "非 HTTP 响应");
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return httpError(HttpErrorCode::connectionLost, "网络连接已中断");
        case CURLE_READ_ERROR: return httpError(HttpErrorCode::fileUnreadable, "无法读取上传文件");
        default: return httpError(HttpErrorCode::network, std::string("网络错误（") + curl_easy_strerror(code) + "）");
    }
}

}  // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::asciiEqualIgnoringCase(key, name)) return value;
    return std::nullopt;
}

struct HttpTransport::Session {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Session*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Session*>(user)->locks[data].unlock(); }
};

HttpTransport::HttpTransport() : session_(new Session) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    session_->share = curl_share_init();
    curl_share_setopt(session_->share, CURLSHOPT_LOCKFUNC, &Session::lock);
    curl_share_setopt(session_->share, CURLSHOPT_UNLOCKFUNC, &Session::unlock);
    curl_share_setopt(session_->share, CURLSHOPT_USERDATA, session_);
    curl_share_setopt(session_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(session_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(session_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpTransport::~HttpTransport() {
    curl_share_cleanup(session_->share);
    delete session_;
}

HttpTransport& HttpTransport::shared() {
    // Never destroyed, so it outlives the workers whatever the order of
    // destruction at exit.
    static HttpTransport* transport = new HttpTransport();
    return *transport;
}

std::optional<std::string> HttpTransport::hostOf(const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return urlPart(handle.get(), CURLUPART_HOST);
}

std::optional<Error> HttpTransport::check(const HttpRequest& request) {
    if (!isToken(request.method)) return httpError(HttpErrorCode::invalidRequest, "请求方法无效");
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isSafeHeaderValue(value))
            return httpError(HttpErrorCode::invalidRequest, "请求头含非法字符");
    }
    if (!(request.timeoutSeconds > 0) || !(request.deadlineSeconds >= 0))
        return httpError(HttpErrorCode::invalidRequest, "请求超时设置无效");
    auto url = vetURL(request.url);
    if (!url) return url.error();
    return std::nullopt;
}

namespace {

Result<HttpResponseHead> run(CURLSH* share, Transfer& transfer) {
    const HttpRequest& request = transfer.request;
    if (auto refused = HttpTransport::check(request)) return *refused;
    if (transfer.cancel.isCancelled()) return cancelledError();
    auto url = vetURL(request.url);
    if (!url) return url.error();

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
    curl_off_t fileSize = 0;
    if (request.bodyFile) {
        // A regular file named by the request itself, not one a link there points to.
        const int fd = RegularFile::open(*request.bodyFile, false);
        if (fd >= 0) {
            file.reset(::fdopen(fd, "rb"));
            if (!file) ::close(fd);
        }
        struct stat info {};
        if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
            return httpError(HttpErrorCode::fileUnreadable, "无法读取上传文件");
        fileSize = static_cast<curl_off_t>(info.st_size);
        transfer.file = file.get();
    }

    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return httpError(HttpErrorCode::network, "网络错误（初始化失败）");
    CURL* handle = easy.get();
    transfer.easy = handle;

    long timeoutMs = static_cast<long>(std::min(request.timeoutSeconds, 86400.0) * 1000.0);
    if (timeoutMs < 1) timeoutMs = 1;

    std::string noProxy = "localhost,127.0.0.1,::1";
    if (const char* extra = std::getenv("no_proxy"); extra && *extra) noProxy += std::string(",") + extra;
    std::string extraAuthority;
    if (const char* ca = std::getenv("SIVO_GATEWAY_CA_FILE"); ca && *ca) extraAuthority = ca;

    curl_easy_setopt(handle, CURLOPT_CURLU, url->get());
    curl_easy_setopt(handle, CURLOPT_SHARE, share);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!extraAuthority.empty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addExtraAuthority);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &extraAuthority);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Sivo/" SIVO_VERSION);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderData);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::onBodyData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);

    bool hasBody = request.bodyFile || request.body;
    bool hasContentType = false;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    for (const auto& [name, value] : request.headers) {
        if (text::asciiEqualIgnoringCase(name, "Content-Type")) hasContentType = true;
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    addHeader("Expect:");                                        // no 100-continue round trip
    if (hasBody && !hasContentType) addHeader("Content-Type:");  // no form type of curl's own
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    if (request.bodyFile) {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Transfer::onUploadData);
        curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, fileSize);
        if (request.method != "PUT") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        if (request.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Our own loop, so that idle time and cancellation are watched while the
    // transfer waits on the network.
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi) return httpError(HttpErrorCode::network, "网络错误（初始化失败）");
    curl_multi_add_handle(multi.get(), handle);
    auto idleLimit = std::chrono::milliseconds(timeoutMs);
    const auto started = Clock::now();
    const auto deadline =
        std::chrono::milliseconds(static_cast<long>(std::min(request.deadlineSeconds, 864000.0) * 1000.0));
    transfer.touch();
    CURLcode outcome = CURLE_OK;
    bool finished = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            outcome = CURLE_FAILED_INIT;
            finished = true;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                outcome = message->data.result;
                finished = true;
            }
        }
        if (finished) break;
        if (transfer.cancel.isCancelled()) {
            transfer.cancelled = true;
            break;
        }
        if (Clock::now() - transfer.lastActivity >= idleLimit ||
            (request.deadlineSeconds > 0 && Clock::now() - started >= deadline)) {
            transfer.timedOut = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi.get(), handle);

    if (transfer.cancelled) return cancelledError();
    if (transfer.timedOut) return httpError(HttpErrorCode::timedOut, "请求超时");
    if (transfer.tooLarge) return httpError(HttpErrorCode::responseTooLarge, "响应过大");
    if (transfer.fileFailed) return httpError(HttpErrorCode::fileUnreadable, "无法读取上传文件");
    if (transfer.stoppedByHandler) return transfer.head;
    if (outcome != CURLE_OK) return mapFailure(outcome);

    if (!transfer.deliverHead()) return transfer.head;
    if (transfer.onLine && (!transfer.pending.empty())) transfer.emitLine();
    return transfer.head;
}

}  // namespace

Result<HttpResponse> HttpTransport::perform(const HttpRequest& request, const CancellationToken& cancel) {
    Transfer transfer(request, cancel);
    std::string body;
    transfer.body = &body;
    auto head = run(session_->share, transfer);
    if (!head) return head.error();
    HttpResponse response;
    static_cast<HttpResponseHead&>(response) = std::move(head.value());
    response.body = std::move(body);
    return response;
}

Result<HttpResponseHead> HttpTransport::performLines(const HttpRequest& request, const CancellationToken& cancel,
                                                     const HeadHandler& onHead, const LineHandler& onLine) {
    Transfer transfer(request, cancel);
    transfer.onHead = onHead ? &onHead : nullptr;
    transfer.onLine = onLine ? &onLine : nullptr;
    return run(session_->share, transfer);
}

void HttpTransport::send(HttpRequest request, CancellationToken cancel,
                         std::function<void(Result<HttpResponse>)> completion) {
    auto deliver = [completion = std::move(completion)](Result<HttpResponse> result) {
        MainLoop::main().post([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
    };
    WorkerPool::shared(WorkerPool::Purpose::network)
        .post(
            [this, deliver, request = std::move(request),
             cancel = std::move(cancel)](const CancellationToken& stopping) {
                deliver(perform(request, CancellationToken::either(cancel, stopping)));
            },
            [deliver] { deliver(cancelledError()); });
}

}  // namespace sivo
