#include "Gateway.h"

// Uploads: the pre-signed grant per track and the PUT to /oss/JOB/SOURCE, checked
// against the declared length and SHA-256.
namespace sivo::testgateway {

void Gateway::uploadGrant(const Request& req, Response& res, const std::string& id, const std::string& source) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (!parseObject(req.body)) return replyError(res, 400, "请求体须为 JSON 对象");
    Track* track = nullptr;
    for (auto& t : job->tracks)
        if (t.source == source) track = &t;
    if (!track) return replyError(res, 404, "音轨不存在");
    if (job->state != "awaitingUpload") return replyError(res, 409, "任务不在等待上传状态");
    track->signature = randomHex(16);
    std::int64_t expires = unixNow() + 3600;
    track->grantHeaders = {{"Content-Type", track->contentType}};
    for (const auto& [name, value] : extraUploadHeaders_) track->grantHeaders[name] = value;
    std::string url = publicBase_ + "/oss/" + percentEncode(job->id) + "/" + track->source +
                      "?Expires=" + std::to_string(expires) + "&Signature=" + track->signature;
    replyJSON(res, 200,
              json{{"url", url}, {"method", uploadMethod_}, {"headers", track->grantHeaders}, {"expires_at", expires}});
}

void Gateway::upload(const Request& req, Response& res) {
    auto ossError = [&res](int status, const std::string& code) {
        res.status = status;
        res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code></Error>",
                        "application/xml");
    };
    auto segments = pathSegments(req, "/oss/");
    if (!segments || segments->size() != 2) return ossError(404, "NoSuchKey");
    std::lock_guard guard(lock_);
    auto it = jobs_.find((*segments)[0]);
    if (it == jobs_.end()) return ossError(404, "NoSuchKey");
    Track* track = nullptr;
    for (auto& t : it->second.tracks)
        if (t.source == (*segments)[1]) track = &t;
    if (!track || track->signature.empty() || req.get_param_value("Signature") != track->signature)
        return ossError(403, "SignatureDoesNotMatch");
    // A signed URL carries its own authority; a token sent along is refused.
    if (req.has_header("Authorization")) return ossError(400, "InvalidArgument");
    for (const auto& [name, value] : track->grantHeaders)
        if (req.get_header_value(name) != value) return ossError(403, "SignatureDoesNotMatch");
    track->receivedBytes = static_cast<std::int64_t>(req.body.size());
    if (track->receivedBytes != track->contentLength) return ossError(400, "IncompleteBody");
    if (sha256Hex(req.body) != track->sha256) return ossError(400, "BadDigest");
    track->uploaded = true;
    track->state = "uploaded";
    res.status = 200;
    res.set_header("ETag", "\"" + track->sha256.substr(0, 32) + "\"");
}

}  // namespace sivo::testgateway
