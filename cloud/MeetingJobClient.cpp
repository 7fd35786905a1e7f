#include "cloud/MeetingJobClient.h"

#include <array>
#include <nlohmann/json.hpp>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayCall.h"
#include "cloud/GatewayError.h"
#include "cloud/GatewayJson.h"
#include "cloud/SivoAccount.h"
#include "platform/base/Text.h"
#include "platform/net/HttpTransport.h"

namespace sivo {

namespace {

using MeetingJobRecords::AckBody;
using MeetingJobRecords::Acknowledgement;
using MeetingJobRecords::CreateBody;
using MeetingJobRecords::EmptyBody;
using MeetingJobRecords::encode;

Error jobError(std::int64_t status, std::string message) {
    return MeetingJobError{status, std::move(message)}.toError();
}

bool isTransportError(const Error& error, HttpErrorCode code) {
    return error.domain == kHttpErrorDomain && error.code == static_cast<int>(code);
}

// Headers that describe the connection and the body's framing belong to the
// transport: it sets them from the URL and the file, so a grant cannot make them
// disagree with what is actually sent.
bool isTransportOwnedHeader(std::string_view name) {
    static constexpr std::array<std::string_view, 5> owned = {"Content-Length", "Transfer-Encoding", "Host",
                                                              "Connection", "Expect"};
    for (auto header : owned)
        if (text::asciiEqualIgnoringCase(name, header)) return true;
    return false;
}

// The message of a failed status: the reply's "error" text, else its "message"
// text, else the status itself.
std::string failureMessage(int status, std::string_view body) {
    auto json = gatewayjson::parse(body);
    if (json && json->is_object() && !json->empty()) {
        auto error = json->find("error");
        if (error != json->end() && error->is_string()) return error->get<std::string>();
        auto message = json->find("message");
        if (message != json->end() && message->is_string()) return message->get<std::string>();
    }
    return "会议接口失败（HTTP " + std::to_string(status) + "）";
}

// The one signed request of every job call but the upload, with its reply
// decoded as T.
template <class T>
Result<T> request(std::string_view method, std::string_view path, const std::optional<Result<std::string>>& body,
                  const CancellationToken& cancel) {
    auto token = AccountTokenStore::read();
    if (!token) return GatewayError{401, "未登录 Sivo 账号"}.toError();

    HttpRequest http;
    http.method = std::string(method);
    http.url = SivoAccount::url(path);
    http.timeoutSeconds = MeetingJobClient::requestTimeoutSeconds;
    http.deadlineSeconds = MeetingJobClient::requestDeadlineSeconds;
    http.headers.emplace_back("Authorization", "Bearer " + *token);
    if (body) {
        if (!*body) return body->error();
        http.headers.emplace_back("Content-Type", "application/json");
        http.body = body->value();
    }

    auto reply = HttpTransport::shared().perform(http, cancel);
    if (!reply) {
        if (isTransportError(reply.error(), HttpErrorCode::notHTTP)) return jobError(0, "会议接口返回非 HTTP 响应");
        return reply.error();
    }
    int status = reply->status;
    if (status >= 200 && status <= 299) {
        auto decoded = MeetingJobRecords::decode<T>(reply->body);
        if (!decoded) return jobError(status, "会议接口响应解析失败：" + decoded.error().message);
        return decoded;
    }
    if (auto gateway = GatewayError::map(status)) return gateway->toError();
    return jobError(status, failureMessage(status, reply->body));
}

Error refusedJobID() { return jobError(0, "会议任务标识无效"); }

}  // namespace

std::string MeetingJobClient::percentEncodedSegment(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::optional<std::string> MeetingJobClient::jobPath(std::string_view jobID) {
    if (jobID.empty() || jobID == "." || jobID == "..") return std::nullopt;
    return std::string(collectionPath) + "/" + percentEncodedSegment(jobID);
}

Result<MeetingJobClient::Job> MeetingJobClient::createBlocking(const Uuid& meetingID, const Uuid& attemptID,
                                                               MeetingMode mode,
                                                               const std::vector<TrackDeclaration>& tracks,
                                                               const CancellationToken& cancel) {
    auto body = encode(CreateBody{meetingID, attemptID, mode, tracks});
    return request<Job>("POST", collectionPath, body, cancel);
}

Result<MeetingJobClient::UploadAuthorization> MeetingJobClient::uploadAuthorizationBlocking(
    std::string_view jobID, MeetingAudioSource source, const CancellationToken& cancel) {
    auto path = jobPath(jobID);
    if (!path) return refusedJobID();
    return request<UploadAuthorization>(
        "POST", *path + "/tracks/" + std::string(sivo::rawValue(source)) + "/upload-url", encode(EmptyBody{}), cancel);
}

Result<void> MeetingJobClient::uploadBlocking(const std::filesystem::path& file, const UploadAuthorization& grant,
                                              const CancellationToken& cancel) {
    if (grant.method != "PUT") return jobError(0, "上传授权方法不是 PUT");
    HttpRequest http;
    http.method = grant.method;
    http.url = grant.url;
    http.timeoutSeconds = uploadTimeoutSeconds;
    http.deadlineSeconds = uploadDeadlineSeconds;
    for (const auto& [name, value] : grant.headers)
        if (!isTransportOwnedHeader(name)) http.headers.emplace_back(name, value);
    http.bodyFile = file;

    // A grant that is refused is the gateway's fault, not the network's.
    if (auto refused = HttpTransport::check(http)) {
        if (isTransportError(*refused, HttpErrorCode::unsafeURL)) return jobError(0, "上传授权地址不安全");
        return jobError(0, "上传授权请求头无效");
    }
    // Only the status counts: the storage's reply body is not read at all.
    auto reply = HttpTransport::shared().performLines(http, cancel, [](const HttpResponseHead&) { return false; }, {});
    if (!reply) {
        const Error& error = reply.error();
        if (isTransportError(error, HttpErrorCode::notHTTP)) return jobError(0, "OSS 上传返回非 HTTP 响应");
        return error;
    }
    if (reply->status >= 200 && reply->status <= 299) return {};
    return jobError(reply->status, "OSS 上传失败（HTTP " + std::to_string(reply->status) + "）");
}

Result<MeetingJobClient::Job> MeetingJobClient::commitBlocking(std::string_view jobID,
                                                               const CancellationToken& cancel) {
    auto path = jobPath(jobID);
    if (!path) return refusedJobID();
    return request<Job>("POST", *path + "/commit", encode(EmptyBody{}), cancel);
}

Result<MeetingJobClient::Job> MeetingJobClient::statusBlocking(std::string_view jobID,
                                                               const CancellationToken& cancel) {
    auto path = jobPath(jobID);
    if (!path) return refusedJobID();
    return request<Job>("GET", *path, std::nullopt, cancel);
}

Result<MeetingJobClient::JobResult> MeetingJobClient::resultBlocking(std::string_view jobID,
                                                                     const CancellationToken& cancel) {
    auto path = jobPath(jobID);
    if (!path) return refusedJobID();
    return request<JobResult>("GET", *path + "/result", std::nullopt, cancel);
}

Result<MeetingJobClient::Job> MeetingJobClient::retryBlocking(std::string_view jobID, const CancellationToken& cancel) {
    auto path = jobPath(jobID);
    if (!path) return refusedJobID();
    return request<Job>("POST", *path + "/retry", encode(EmptyBody{}), cancel);
}

Result<void> MeetingJobClient::acknowledgeBlocking(std::string_view jobID, std::string_view resultHash,
                                                   const CancellationToken& cancel) {
    auto path = jobPath(jobID);
    if (!path) return refusedJobID();
    auto reply = request<Acknowledgement>("POST", *path + "/ack", encode(AckBody{std::string(resultHash)}), cancel);
    // The flag is required but not looked at: "ok": false succeeds too.
    if (!reply) return reply.error();
    return {};
}

void MeetingJobClient::create(Uuid meetingID, Uuid attemptID, MeetingMode mode, std::vector<TrackDeclaration> tracks,
                              CancellationToken cancel, Completion<Job> completion) {
    startGatewayCall<Job>(std::move(cancel), std::move(completion),
                          [=, tracks = std::move(tracks)](const CancellationToken& token) {
                              return createBlocking(meetingID, attemptID, mode, tracks, token);
                          });
}

void MeetingJobClient::uploadAuthorization(std::string jobID, MeetingAudioSource source, CancellationToken cancel,
                                           Completion<UploadAuthorization> completion) {
    startGatewayCall<UploadAuthorization>(std::move(cancel), std::move(completion),
                                          [jobID = std::move(jobID), source](const CancellationToken& token) {
                                              return uploadAuthorizationBlocking(jobID, source, token);
                                          });
}

void MeetingJobClient::upload(std::filesystem::path file, UploadAuthorization grant, CancellationToken cancel,
                              Completion<void> completion) {
    startGatewayCall<void>(std::move(cancel), std::move(completion),
                           [file = std::move(file), grant = std::move(grant)](const CancellationToken& token) {
                               return uploadBlocking(file, grant, token);
                           });
}

void MeetingJobClient::commit(std::string jobID, CancellationToken cancel, Completion<Job> completion) {
    startGatewayCall<Job>(
        std::move(cancel), std::move(completion),
        [jobID = std::move(jobID)](const CancellationToken& token) { return commitBlocking(jobID, token); });
}

void MeetingJobClient::status(std::string jobID, CancellationToken cancel, Completion<Job> completion) {
    startGatewayCall<Job>(
        std::move(cancel), std::move(completion),
        [jobID = std::move(jobID)](const CancellationToken& token) { return statusBlocking(jobID, token); });
}

void MeetingJobClient::result(std::string jobID, CancellationToken cancel, Completion<JobResult> completion) {
    startGatewayCall<JobResult>(
        std::move(cancel), std::move(completion),
        [jobID = std::move(jobID)](const CancellationToken& token) { return resultBlocking(jobID, token); });
}

void MeetingJobClient::retry(std::string jobID, CancellationToken cancel, Completion<Job> completion) {
    startGatewayCall<Job>(
        std::move(cancel), std::move(completion),
        [jobID = std::move(jobID)](const CancellationToken& token) { return retryBlocking(jobID, token); });
}

void MeetingJobClient::acknowledge(std::string jobID, std::string resultHash, CancellationToken cancel,
                                   Completion<void> completion) {
    startGatewayCall<void>(
        std::move(cancel), std::move(completion),
        [jobID = std::move(jobID), resultHash = std::move(resultHash)](const CancellationToken& token) {
            return acknowledgeBlocking(jobID, resultHash, token);
        });
}

}  // namespace sivo
