#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>

#include "Gateway.h"

// Streamed recognition: "data:" events ending in [DONE], as scripted.
namespace sivo::testgateway {
namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// What the clip holds: read from its "fmt " and "data" chunks, wherever they are.
struct WavShape {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataBytes = 0;
};

std::optional<WavShape> shapeOf(const std::string& wav) {
    WavShape shape;
    bool format = false, data = false;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string id = wav.substr(at, 4);
        const std::uint32_t size = le32(wav, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= wav.size()) {
            shape.channels = le16(wav, body + 2);
            shape.sampleRate = le32(wav, body + 4);
            shape.bitsPerSample = le16(wav, body + 14);
            format = true;
        } else if (id == "data") {
            // A clip cut short counts what arrived.
            shape.dataBytes = static_cast<std::uint32_t>(std::min<std::size_t>(size, wav.size() - body));
            data = true;
            break;
        }
        at = body + size + (size & 1);
    }
    if (!format || !data || shape.sampleRate == 0 || shape.channels == 0 || shape.bitsPerSample == 0)
        return std::nullopt;
    return shape;
}

// "收到音频：", "16000 Hz，", "1 声道，", "1.28 秒（40960 字节）".
std::vector<std::string> describe(const WavShape& shape) {
    const double bytesPerSecond = double(shape.sampleRate) * shape.channels * shape.bitsPerSample / 8;
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f 秒（%u 字节）", shape.dataBytes / bytesPerSecond, shape.dataBytes);
    return {"收到音频：", std::to_string(shape.sampleRate) + " Hz，", std::to_string(shape.channels) + " 声道，",
            seconds};
}

}  // namespace

void Gateway::recognise(const Request& req, const std::string& email, const json& body, Response& res) {
    if (!body.contains("stream") || body["stream"] != true) return replyError(res, 400, "语音识别须为流式");
    std::string data;
    try {
        data = body.at("messages").at(0).at("content").at(0).at("input_audio").at("data").get<std::string>();
    } catch (const json::exception&) {
        return replyError(res, 400, "缺少 input_audio");
    }
    static const std::string prefix = "data:audio/wav;base64,";
    if (data.rfind(prefix, 0) != 0) return replyError(res, 400, "音频须为 WAV 数据 URL");
    std::string_view encoded = std::string_view(data).substr(prefix.size());
    if (encoded.size() > 10485760) return replyError(res, 413, "音频过大");
    auto wav = base64Decode(encoded);
    if (!wav || wav->size() < 44 || wav->compare(0, 4, "RIFF") != 0 || wav->compare(8, 4, "WAVE") != 0)
        return replyError(res, 400, "音频不是 WAV");

    AsrScript script;
    {
        std::lock_guard guard(lock_);
        if (accounts_[email].balance <= 0) return replyError(res, 402, "余额不足");
        if (asrScript_) {
            script = *asrScript_;
        } else if (describeAudio_) {
            script.describeAudio = true;
        } else {
            script.pieces = {"这是", "一段", "测试语音。"};
        }
        accounts_[email].balance -= asrPrice_;
    }
    if (script.describeAudio) {
        auto shape = shapeOf(*wav);
        if (!shape) return replyError(res, 400, "WAV 缺少 fmt 或 data 块");
        script.pieces = describe(*shape);
    }
    std::vector<std::string> chunks;
    if (script.rawChunks) {
        chunks = *script.rawChunks;
    } else {
        for (const auto& piece : script.pieces) {
            json event = {{"id", "asr-1"},
                          {"object", "chat.completion.chunk"},
                          {"choices", json::array({{{"index", 0}, {"delta", {{"content", piece}}}}})}};
            chunks.push_back("data: " + dumpLossy(event) + "\n\n");
        }
        if (script.done) chunks.push_back("data: [DONE]\n\n");
    }
    int fd = script.holdOpenMs > 0 ? connectionSocket(req) : -1;
    res.status = 200;
    res.set_chunked_content_provider("text/event-stream", [chunks, script, fd](std::size_t, httplib::DataSink& sink) {
        int written = 0;
        for (const auto& chunk : chunks) {
            if (script.cutAfter >= 0 && written >= script.cutAfter) return false;
            if (script.lineDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.lineDelayMs));
            if (!sink.write(chunk.data(), chunk.size())) return false;
            ++written;
        }
        // Some upstreams keep the stream open after the end event; clients must
        // not wait for the close.
        if (script.holdOpenMs > 0) waitForPeerClose(fd, script.holdOpenMs);
        sink.done();
        return true;
    });
}

}  // namespace sivo::testgateway
