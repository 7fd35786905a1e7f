#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/CaptureFormat.h"

struct SwrContext;

namespace sivo {

// Converts captured buffers to 16-bit signed mono PCM at a chosen rate. The
// resampler keeps its state from one buffer to the next (it is never flushed), so
// a stream converted in pieces has no step at the piece borders. Several channels
// are mixed down by averaging them. One chunker serves one stream, on one thread.
class PCMChunker {
public:
    // Nothing when the source format or the rate cannot be converted (no frames,
    // no channels, a rate that is not a positive whole number).
    static std::unique_ptr<PCMChunker> make(const CaptureFormat& from, double sampleRate);
    ~PCMChunker();
    PCMChunker(const PCMChunker&) = delete;
    PCMChunker& operator=(const PCMChunker&) = delete;

    // The output bytes of one source buffer (two per frame, little-endian), or
    // nothing when it fails or yields no frame. A buffer of another format fails.
    std::optional<std::vector<std::uint8_t>> chunk(const PCMBuffer& buffer);

    // Output frames room for a source buffer of `frames`: ⌊frames × ratio⌋ + 16.
    std::size_t outputCapacity(std::size_t frames) const;

    const CaptureFormat& sourceFormat() const { return source_; }
    // 16-bit signed, one channel, interleaved, at the requested rate.
    const CaptureFormat& outputFormat() const { return output_; }
    // Output rate over source rate.
    double ratio() const { return ratio_; }

private:
    PCMChunker(SwrContext* converter, CaptureFormat source, CaptureFormat output);

    SwrContext* converter_;
    CaptureFormat source_;
    CaptureFormat output_;
    double ratio_;
};

}  // namespace sivo
