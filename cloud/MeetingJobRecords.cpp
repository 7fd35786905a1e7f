#include "cloud/MeetingJobRecords.h"

#include <array>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "cloud/GatewayJson.h"

namespace sivo {

namespace {

using Json = nlohmann::json;
// Keeps the listed key order when writing; the gateway reads objects by key.
using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kCodingDomain = "json";

constexpr std::array<std::string_view, 7> kStateRawValues = {"awaitingUpload", "queued",  "transcribing", "ready",
                                                             "cleaning",       "cleaned", "failed"};

Error codingError(std::string message) { return Error{std::string(kCodingDomain), 0, std::move(message)}; }

Result<std::string> dump(const OrderedJson& json) {
    try {
        return json.dump();
    } catch (const OrderedJson::exception&) {
        return codingError("JSON 编码失败：文本不是 UTF-8");
    }
}

Result<OrderedJson> trackJSON(const MeetingJobRecords::TrackDeclaration& track) {
    // JSON has no NaN or infinity; refuse rather than send null.
    if (!std::isfinite(track.declaredDurationSeconds)) return codingError("JSON 编码失败：数值无效");
    OrderedJson json = OrderedJson::object();
    json["source"] = std::string(rawValue(track.source));
    json["content_type"] = track.contentType;
    json["content_length"] = track.contentLength;
    json["sha256"] = track.sha256;
    json["declared_duration_seconds"] = track.declaredDurationSeconds;
    json["transcribe"] = track.transcribe;
    return json;
}

// Reads the members of one JSON object; `path` names it in error messages.
class Reader {
public:
    Reader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {}

    static Result<Json> top(std::string_view bytes) {
        auto json = gatewayjson::parse(bytes);
        if (!json) return codingError("不是有效的 JSON（或嵌套过深）");
        if (!json->is_object()) return codingError("顶层不是 JSON 对象");
        return std::move(*json);
    }

    std::string name(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    // The member, nothing when it is missing or null (an optional key), or an
    // error for a required one.
    Result<const Json*> find(std::string_view key, bool required) const {
        auto it = object_.find(key);
        if (it == object_.end()) {
            if (required) return codingError("缺少 " + name(key));
            return static_cast<const Json*>(nullptr);
        }
        if (it->is_null()) {
            if (required) return codingError(name(key) + " 为 null");
            return static_cast<const Json*>(nullptr);
        }
        return &*it;
    }

    Error wrongType(std::string_view key, std::string_view expected) const {
        return codingError(name(key) + " 不是" + std::string(expected));
    }

    Result<std::optional<std::string>> text(std::string_view key, bool required) const {
        auto value = find(key, required);
        if (!value) return value.error();
        if (!*value) return std::optional<std::string>();
        if (!(*value)->is_string()) return wrongType(key, "文本");
        return std::optional<std::string>((*value)->get<std::string>());
    }

    Result<std::string> text(std::string_view key) const {
        auto value = text(key, true);
        if (!value) return value.error();
        return std::move(*value.value());
    }

    Result<bool> flag(std::string_view key) const {
        auto value = find(key, true);
        if (!value) return value.error();
        if (!(*value)->is_boolean()) return wrongType(key, "布尔值");
        return (*value)->get<bool>();
    }

    // A whole number within 64 bits; a fraction or a value out of range fails.
    Result<std::int64_t> integer(std::string_view key) const {
        auto value = find(key, true);
        if (!value) return value.error();
        const Json& json = **value;
        if (json.is_number_integer() && !json.is_number_unsigned()) return json.get<std::int64_t>();
        if (json.is_number_unsigned()) {
            auto number = json.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(number);
        } else if (json.is_number_float()) {
            double number = json.get<double>();
            if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
                number < 9223372036854775808.0)
                return static_cast<std::int64_t>(number);
        } else {
            return wrongType(key, "整数");
        }
        return codingError(name(key) + " 超出 64 位整数范围");
    }

    Result<std::optional<double>> number(std::string_view key, bool required) const {
        auto value = find(key, required);
        if (!value) return value.error();
        if (!*value) return std::optional<double>();
        auto number = gatewayjson::finiteNumber(**value);
        if (!number) return wrongType(key, "数值");
        return std::optional<double>(*number);
    }

    template <class E>
    Result<E> raw(std::string_view key) const {
        auto value = text(key);
        if (!value) return value.error();
        auto parsed = fromRawValue<E>(*value);
        if (!parsed) return codingError(name(key) + " 的值无效");
        return *parsed;
    }

    Result<MeetingJobRecords::State> state(std::string_view key) const {
        auto value = text(key);
        if (!value) return value.error();
        auto parsed = MeetingJobRecords::stateFromRawValue(*value);
        if (!parsed) return codingError(name(key) + " 的值无效");
        return *parsed;
    }

    // Each element of an array of objects, read by `element`.
    template <class T>
    Result<std::vector<T>> objects(std::string_view key, const std::function<Result<T>(const Reader&)>& element) const {
        auto value = find(key, true);
        if (!value) return value.error();
        if (!(*value)->is_array()) return wrongType(key, "数组");
        std::vector<T> items;
        std::size_t index = 0;
        for (const Json& item : **value) {
            std::string itemPath = name(key) + "[" + std::to_string(index++) + "]";
            if (!item.is_object()) return codingError(itemPath + " 不是对象");
            auto decoded = element(Reader(item, itemPath));
            if (!decoded) return decoded.error();
            items.push_back(std::move(decoded.value()));
        }
        return items;
    }

    const Json& object() const { return object_; }

private:
    const Json& object_;
    std::string path_;
};

Result<MeetingJobRecords::TrackState> readTrackState(const Reader& reader) {
    MeetingJobRecords::TrackState track;
    auto source = reader.raw<MeetingAudioSource>("source");
    if (!source) return source.error();
    track.source = *source;
    auto state = reader.text("state");
    if (!state) return state.error();
    track.state = std::move(*state);
    auto seconds = reader.number("actual_audio_seconds", false);
    if (!seconds) return seconds.error();
    track.actualAudioSeconds = *seconds;
    return track;
}

Result<MeetingJobRecords::ResultTrack> readResultTrack(const Reader& reader) {
    MeetingJobRecords::ResultTrack track;
    auto source = reader.raw<MeetingAudioSource>("source");
    if (!source) return source.error();
    track.source = *source;
    // The key is required, but null is a value here.
    auto it = reader.object().find("result");
    if (it == reader.object().end()) return codingError("缺少 " + reader.name("result"));
    auto result = JSONValue::fromJSON(*it);
    if (!result) return codingError(reader.name("result") + "：" + result.error().message);
    track.result = std::move(result.value());
    return track;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Error MeetingJobError::toError() const {
    return Error{std::string(errorDomain), static_cast<int>(statusCode), message};
}

std::optional<MeetingJobError> MeetingJobError::from(const Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    return MeetingJobError{error.code, error.message};
}

std::string_view MeetingJobRecords::rawValue(State state) { return kStateRawValues[static_cast<std::size_t>(state)]; }

std::optional<MeetingJobRecords::State> MeetingJobRecords::stateFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kStateRawValues.size(); ++i)
        if (kStateRawValues[i] == raw) return static_cast<State>(i);
    return std::nullopt;
}

Result<std::string> MeetingJobRecords::encode(const TrackDeclaration& track) {
    auto json = trackJSON(track);
    if (!json) return json.error();
    return dump(*json);
}

Result<std::string> MeetingJobRecords::encode(const CreateBody& body) {
    OrderedJson json = OrderedJson::object();
    json["client_meeting_id"] = body.clientMeetingID.upper();
    json["attempt_id"] = body.attemptID.upper();
    json["mode"] = std::string(sivo::rawValue(body.mode));
    OrderedJson tracks = OrderedJson::array();
    for (const auto& track : body.tracks) {
        auto item = trackJSON(track);
        if (!item) return item.error();
        tracks.push_back(std::move(item.value()));
    }
    json["tracks"] = std::move(tracks);
    return dump(json);
}

Result<std::string> MeetingJobRecords::encode(const AckBody& body) {
    OrderedJson json = OrderedJson::object();
    json["result_hash"] = body.resultHash;
    return dump(json);
}

Result<std::string> MeetingJobRecords::encode(const EmptyBody&) { return std::string("{}"); }

template <>
Result<MeetingJobRecords::Job> MeetingJobRecords::decode<MeetingJobRecords::Job>(std::string_view bytes) {
    auto top = Reader::top(bytes);
    if (!top) return top.error();
    Reader reader(*top, "");
    Job job;
    // Read in this order; the first failure is the one reported.
    auto id = reader.text("id");
    if (!id) return id.error();
    job.id = std::move(*id);
    auto mode = reader.raw<MeetingMode>("mode");
    if (!mode) return mode.error();
    job.mode = *mode;
    auto state = reader.state("state");
    if (!state) return state.error();
    job.state = *state;
    auto retryable = reader.flag("retryable");
    if (!retryable) return retryable.error();
    job.retryable = *retryable;
    auto tracks = reader.objects<TrackState>("tracks", readTrackState);
    if (!tracks) return tracks.error();
    job.tracks = std::move(tracks.value());
    auto resultHash = reader.text("result_hash", false);
    if (!resultHash) return resultHash.error();
    job.resultHash = std::move(resultHash.value());
    auto errorCode = reader.text("error_code", false);
    if (!errorCode) return errorCode.error();
    job.errorCode = std::move(errorCode.value());
    auto expiresAt = reader.integer("expires_at");
    if (!expiresAt) return expiresAt.error();
    job.expiresAt = *expiresAt;
    return job;
}

template <>
Result<MeetingJobRecords::UploadAuthorization> MeetingJobRecords::decode<MeetingJobRecords::UploadAuthorization>(
    std::string_view bytes) {
    auto top = Reader::top(bytes);
    if (!top) return top.error();
    Reader reader(*top, "");
    UploadAuthorization grant;
    auto url = reader.text("url");
    if (!url) return url.error();
    if (!isValidURL(*url)) return codingError("url 不是有效的网址");
    grant.url = std::move(*url);
    auto method = reader.text("method");
    if (!method) return method.error();
    grant.method = std::move(*method);
    auto headers = reader.find("headers", true);
    if (!headers) return headers.error();
    if (!(*headers)->is_object()) return reader.wrongType("headers", "对象");
    for (const auto& [name, value] : (*headers)->items()) {
        if (!value.is_string()) return codingError("headers." + name + " 不是文本");
        grant.headers.insert_or_assign(name, value.get<std::string>());
    }
    auto expiresAt = reader.integer("expires_at");
    if (!expiresAt) return expiresAt.error();
    grant.expiresAt = *expiresAt;
    return grant;
}

template <>
Result<MeetingJobRecords::JobResult> MeetingJobRecords::decode<MeetingJobRecords::JobResult>(std::string_view bytes) {
    auto top = Reader::top(bytes);
    if (!top) return top.error();
    Reader reader(*top, "");
    JobResult result;
    auto id = reader.text("id");
    if (!id) return id.error();
    result.id = std::move(*id);
    auto tracks = reader.objects<ResultTrack>("tracks", readResultTrack);
    if (!tracks) return tracks.error();
    result.tracks = std::move(tracks.value());
    auto resultHash = reader.text("result_hash");
    if (!resultHash) return resultHash.error();
    result.resultHash = std::move(*resultHash);
    return result;
}

template <>
Result<MeetingJobRecords::Acknowledgement> MeetingJobRecords::decode<MeetingJobRecords::Acknowledgement>(
    std::string_view bytes) {
    auto top = Reader::top(bytes);
    if (!top) return top.error();
    auto ok = Reader(*top, "").flag("ok");
    if (!ok) return ok.error();
    return Acknowledgement{*ok};
}

bool MeetingJobRecords::isValidURL(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    if (!isAlpha(text[0])) return false;
    for (char c : text.substr(0, colon))
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    bool fragment = false;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c <= 0x20 || c >= 0x7f) return false;  // controls, space and anything not ASCII
        if (std::string_view("<>\"{}|\\^`").find(c) != std::string_view::npos) return false;
        if (c == '#') {
            if (fragment) return false;
            fragment = true;
        }
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
    }
    return true;
}

}  // namespace sivo
