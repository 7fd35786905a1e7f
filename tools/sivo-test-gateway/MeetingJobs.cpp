#include <cctype>
#include <cstdio>

#include "Gateway.h"

// Meeting jobs: create, status, result, commit, retry and acknowledgement.
namespace sivo::testgateway {

json Gateway::jobJSON(const Job& job) const {
    json tracks = json::array();
    for (const auto& track : job.tracks) {
        tracks.push_back({{"source", track.source},
                          {"state", track.state},
                          {"actual_audio_seconds", track.actualSeconds ? json(*track.actualSeconds) : json(nullptr)}});
    }
    return json{{"id", job.id},
                {"mode", job.mode},
                {"state", job.state},
                {"result_hash", job.resultHash ? json(*job.resultHash) : json(nullptr)},
                {"error_code", job.errorCode ? json(*job.errorCode) : json(nullptr)},
                {"retryable", job.retryable},
                {"expires_at", job.expiresAt},
                {"tracks", tracks}};
}

json Gateway::defaultResult(const Track& track) const {
    std::string text = track.source == "microphone" ? "大家好，今天讨论发布计划。" : "远端同事：我同意这个方案。";
    auto endMs = static_cast<std::int64_t>(track.declaredDuration * 1000.0);
    return json{
        {"transcripts",
         json::array(
             {{{"channel_id", 0},
               {"text", text},
               {"sentences",
                json::array({{{"begin_time", 0}, {"end_time", endMs}, {"text", text}, {"speaker_id", 0}}})}}})}};
}

void Gateway::finishWork(Job& job) {
    if (job.failPlan) {
        job.state = "failed";
        job.errorCode = job.failPlan->value("error_code", std::string("TRANSCRIPTION_FAILED"));
        job.retryable = job.failPlan->value("retryable", true);
        job.failPlan.reset();
        return;
    }
    json tracks = json::array();
    for (auto& track : job.tracks) {
        track.state = "transcribed";
        track.actualSeconds = track.declaredDuration;
        json result = defaultResult(track);
        if (scriptedResult_ && scriptedResult_->is_object()) {
            auto it = scriptedResult_->find(track.source);
            result = it == scriptedResult_->end() ? json(nullptr) : *it;
        }
        tracks.push_back({{"source", track.source}, {"result", result}});
    }
    job.result = tracks;
    job.resultHash = sha256Hex(dumpLossy(tracks));
    job.errorCode.reset();
    job.retryable = false;
    job.state = "ready";
}

Job* Gateway::ownedJob(const Request& req, Response& res, const std::string& id, std::string& email) {
    auto who = bearer(req);
    if (!who) {
        replyError(res, 401, "未登录或登录已失效");
        return nullptr;
    }
    email = *who;
    auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second.owner != email) {
        replyError(res, 404, "任务不存在");
        return nullptr;
    }
    return &it->second;
}

namespace {

bool isUUID(const json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        char c = text[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

void Gateway::createJob(const Request& req, Response& res) {
    auto body = parseObject(req.body);
    std::lock_guard guard(lock_);
    auto email = bearer(req);
    if (!email) return replyError(res, 401, "未登录或登录已失效");
    if (accounts_[*email].balance <= 0) return replyError(res, 402, "余额不足");
    if (!body) return replyError(res, 400, "请求体不是 JSON 对象");
    const json& b = *body;
    if (!isUUID(b["client_meeting_id"]) || !isUUID(b["attempt_id"])) return replyError(res, 400, "会议或尝试标识无效");
    if (b["mode"] != "onsite" && b["mode"] != "online") return replyError(res, 400, "mode 无效");
    if (!b["tracks"].is_array() || b["tracks"].empty()) return replyError(res, 400, "缺少音轨");
    for (auto& [id, job] : jobs_) {
        if (job.owner == *email && job.clientMeetingID == b["client_meeting_id"] && job.attemptID == b["attempt_id"])
            return replyJSON(res, 200, jobJSON(job));
    }
    Job job;
    for (const auto& t : b["tracks"]) {
        if (!t.is_object()) return replyError(res, 400, "音轨格式不正确");
        Track track;
        if (t["source"] != "microphone" && t["source"] != "systemAudio") return replyError(res, 400, "音轨来源无效");
        track.source = t["source"];
        for (const auto& other : job.tracks)
            if (other.source == track.source) return replyError(res, 400, "音轨重复");
        if (!t["content_type"].is_string() || !t["content_length"].is_number_integer() || !t["sha256"].is_string() ||
            !t["declared_duration_seconds"].is_number() || !t["transcribe"].is_boolean())
            return replyError(res, 400, "音轨字段不完整");
        track.contentType = t["content_type"];
        track.contentLength = t["content_length"];
        track.sha256 = t["sha256"];
        track.declaredDuration = t["declared_duration_seconds"];
        track.transcribe = t["transcribe"];
        if (track.contentLength < 0 || track.sha256.size() != 64) return replyError(res, 400, "音轨长度或摘要无效");
        job.tracks.push_back(track);
    }
    char number[32];
    std::snprintf(number, sizeof number, "mj-%06d", ++jobCounter_);
    job.id = nextJobID_ ? *nextJobID_ : std::string(number);
    nextJobID_.reset();
    job.owner = *email;
    job.clientMeetingID = b["client_meeting_id"];
    job.attemptID = b["attempt_id"];
    job.mode = b["mode"];
    job.expiresAt = unixNow() + 7 * 86400;
    json reply = jobJSON(job);
    jobs_[job.id] = std::move(job);
    replyJSON(res, 200, reply);
}

void Gateway::jobStatus(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (job->state == "queued" || job->state == "transcribing") {
        if (--job->pollsLeft <= 0) {
            finishWork(*job);
        } else {
            job->state = "transcribing";
            for (auto& track : job->tracks) track.state = "transcribing";
        }
    }
    replyJSON(res, 200, jobJSON(*job));
}

void Gateway::jobResult(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (job->state == "cleaning" || job->state == "cleaned") return replyError(res, 410, "结果已清理");
    if (job->state != "ready") return replyError(res, 409, "任务结果尚未就绪");
    replyJSON(res, 200, json{{"id", job->id}, {"result_hash", *job->resultHash}, {"tracks", job->result}});
}

// The paths below a job name it by one segment, whatever characters its id
// holds; requests are routed on the raw target so that an escaped "/" stays
// inside the segment.
void Gateway::jobGet(const Request& req, Response& res) {
    auto segments = pathSegments(req, "/v1/meeting-jobs/");
    if (segments && segments->size() == 1) return jobStatus(req, res, (*segments)[0]);
    if (segments && segments->size() == 2 && (*segments)[1] == "result") return jobResult(req, res, (*segments)[0]);
    replyError(res, 404, "没有这个接口");
}

void Gateway::jobPost(const Request& req, Response& res) {
    auto segments = pathSegments(req, "/v1/meeting-jobs/");
    if (segments && segments->size() == 4 && (*segments)[1] == "tracks" && (*segments)[3] == "upload-url")
        return uploadGrant(req, res, (*segments)[0], (*segments)[2]);
    if (segments && segments->size() == 2) {
        const std::string& id = (*segments)[0];
        const std::string& action = (*segments)[1];
        if (action == "commit") return commitJob(req, res, id);
        if (action == "retry") return retryJob(req, res, id);
        if (action == "ack") return ackJob(req, res, id);
    }
    replyError(res, 404, "没有这个接口");
}

void Gateway::commitJob(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (!parseObject(req.body)) return replyError(res, 400, "请求体须为 JSON 对象");
    if (job->state == "awaitingUpload") {
        for (const auto& track : job->tracks)
            if (!track.uploaded) return replyError(res, 409, "音轨未全部上传");
        if (accounts_[email].balance <= 0) return replyError(res, 402, "余额不足");
        accounts_[email].balance -= meetingPrice_;
        job->failPlan = failNext_;
        failNext_.reset();
        job->pollsLeft = pollsToReady_;
        job->state = "queued";
        for (auto& track : job->tracks) track.state = "queued";
        if (job->pollsLeft <= 0) finishWork(*job);
    }
    replyJSON(res, 200, jobJSON(*job));
}

void Gateway::retryJob(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (!parseObject(req.body)) return replyError(res, 400, "请求体须为 JSON 对象");
    if (job->state != "failed" || !job->retryable) return replyError(res, 409, "任务不可重试");
    job->errorCode.reset();
    job->retryable = false;
    bool allUploaded = true;
    for (const auto& track : job->tracks) allUploaded = allUploaded && track.uploaded;
    if (allUploaded) {
        job->state = "queued";
        job->pollsLeft = pollsToReady_;
        if (job->pollsLeft <= 0) finishWork(*job);
    } else {
        job->state = "awaitingUpload";
    }
    replyJSON(res, 200, jobJSON(*job));
}

void Gateway::ackJob(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    auto body = parseObject(req.body);
    if (!body || !(*body)["result_hash"].is_string()) return replyError(res, 400, "缺少 result_hash");
    bool ok = job->state == "ready" && job->resultHash && *job->resultHash == (*body)["result_hash"];
    if (ok) job->state = "cleaned";
    replyJSON(res, 200, json{{"ok", ok}});
}

}  // namespace sivo::testgateway
