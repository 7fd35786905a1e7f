#include "shell/meeting/MeetingAEC.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/base/TemporarySibling.h"

namespace sivo {
namespace {

constexpr int kRate = SIVO_AEC_SAMPLE_RATE;
constexpr std::int64_t kFrame = SIVO_AEC_FRAME_SAMPLES;
// Files are read and written a second at a time; the canceller still sees 10 ms.
constexpr std::int64_t kBlockFrames = 100 * kFrame;

// Reads a file a block at a time and hands it out a frame at a time; past the end
// it hands out nothing, leaving the caller's frame silent.
class BlockReader {
public:
    explicit BlockReader(AudioFile& file) : file_(file), block_(kBlockFrames) {}

    // Copies up to `count` frames into `into`; the number copied.
    Result<std::int64_t> next(std::int16_t* into, std::int64_t count) {
        if (offset_ == filled_) {
            if (file_.position() >= file_.length()) return std::int64_t{0};
            auto got = file_.read(block_.data(), kBlockFrames);
            if (!got) return got.error();
            filled_ = *got;
            offset_ = 0;
            if (filled_ == 0) return std::int64_t{0};
        }
        const std::int64_t take = std::min(count, filled_ - offset_);
        std::copy_n(block_.data() + offset_, take, into);
        offset_ += take;
        // A frame split across two blocks takes the rest from the next one.
        if (take < count && offset_ == filled_) {
            auto more = next(into + take, count - take);
            if (!more) return more.error();
            return take + *more;
        }
        return take;
    }

private:
    AudioFile& file_;
    std::vector<std::int16_t> block_;
    std::int64_t filled_ = 0;
    std::int64_t offset_ = 0;
};

}  // namespace

Error MeetingAEC::processingError() {
    return Error{"MeetingAEC.ProcessingError", 1, "未能完成操作。（“Sivo.MeetingAEC.ProcessingError”错误1。）"};
}

Result<void> MeetingAEC::process(const std::filesystem::path& renderPath, const std::filesystem::path& capturePath,
                                 const std::filesystem::path& outputPath) {
    return process(renderPath, capturePath, outputPath, Canceller{});
}

Result<void> MeetingAEC::process(const std::filesystem::path& renderPath, const std::filesystem::path& capturePath,
                                 const std::filesystem::path& outputPath, const Canceller& canceller) {
    auto render = AudioFile::openForReading(renderPath);
    if (!render) return render.error();
    auto capture = AudioFile::openForReading(capturePath);
    if (!capture) return capture.error();
    if (render->sampleRate() != kRate || render->channels() != 1 || capture->sampleRate() != kRate ||
        capture->channels() != 1) {
        return processingError();
    }

    std::unique_ptr<aec_handle, void (*)(aec_handle*)> handle(canceller.create(), canceller.destroy);
    if (!handle) return processingError();

    TemporarySibling staged(outputPath);
    auto output = AudioFile::createForWriting(staged.path(), {kRate, 1, false}, outputPath);
    if (!output) return output.error();

    BlockReader renderReader(*render), captureReader(*capture);
    std::vector<std::int16_t> pending;
    pending.reserve(kBlockFrames);
    std::int16_t renderFrame[kFrame];
    std::int16_t captureFrame[kFrame];
    for (std::int64_t remaining = capture->length(); remaining > 0;) {
        std::fill_n(renderFrame, kFrame, std::int16_t{0});
        std::fill_n(captureFrame, kFrame, std::int16_t{0});
        auto rendered = renderReader.next(renderFrame, kFrame);
        if (!rendered) return rendered.error();
        const std::int64_t n = std::min(remaining, kFrame);
        auto captured = captureReader.next(captureFrame, n);
        if (!captured) return captured.error();

        if (canceller.processRender(handle.get(), renderFrame) != 0) return processingError();
        if (canceller.processCapture(handle.get(), captureFrame) != 0) return processingError();

        pending.insert(pending.end(), captureFrame, captureFrame + n);
        if (static_cast<std::int64_t>(pending.size()) >= kBlockFrames) {
            if (auto written = output->write(pending.data(), static_cast<std::int64_t>(pending.size())); !written) {
                return written.error();
            }
            pending.clear();
        }
        remaining -= n;
    }
    if (!pending.empty()) {
        if (auto written = output->write(pending.data(), static_cast<std::int64_t>(pending.size())); !written) {
            return written.error();
        }
    }
    if (auto closed = output->close(); !closed) return closed.error();
    if (auto error = staged.commit()) {
        return Error{"meeting", 4, "回声消除结果无法保存：" + error.message()};
    }
    return {};
}

}  // namespace sivo
