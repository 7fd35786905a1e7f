#include <chrono>
#include <thread>

#include "Gateway.h"

// Streamed recognition: "data:" events ending in [DONE], as scripted.
namespace sivo::testgateway {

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
        } else {
            script.pieces = {"这是", "一段", "测试语音。"};
        }
        accounts_[email].balance -= asrPrice_;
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
