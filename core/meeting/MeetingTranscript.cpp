#include "core/meeting/MeetingTranscript.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "platform/base/Text.h"

namespace sivo {
namespace {

constexpr std::int64_t kEchoWideningMilliseconds = 1000;
constexpr double kEchoMinimumOverlap = 0.65;
constexpr double kEchoMinimumSimilarity = 0.86;
constexpr std::size_t kEchoMinimumCharacters = 6;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Text of a segment as compared for echo: compatibility-composed, lower-cased,
// letters, marks and numbers only, as one token per character.
class EchoText {
public:
    using Tokens = std::vector<std::uint32_t>;

    Tokens tokens(const std::string& text) {
        std::u32string kept;
        for (char32_t c : text::toCodePoints(text::lowercased(text::nfkc(text)))) {
            if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
                kept.push_back(c);
            }
        }
        Tokens tokens;
        if (kept.empty()) return tokens;
        // A character of one scalar is its own token; longer clusters are
        // numbered above the scalar range.
        std::string utf8 = text::fromCodePoints(kept);
        auto bounds = text::graphemeBoundaries(utf8);
        tokens.reserve(bounds.size());
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            std::string cluster = utf8.substr(bounds[i], bounds[i + 1] - bounds[i]);
            auto scalars = text::toCodePoints(cluster);
            if (scalars.size() == 1) {
                tokens.push_back(static_cast<std::uint32_t>(scalars[0]));
            } else {
                auto [it, inserted] = clusters_.try_emplace(std::move(cluster), 0);
                if (inserted) it->second = 0x110000u + static_cast<std::uint32_t>(clusters_.size());
                tokens.push_back(it->second);
            }
        }
        return tokens;
    }

private:
    std::unordered_map<std::string, std::uint32_t> clusters_;
};

double similarityOf(std::size_t distance, std::size_t longest) {
    if (longest == 0) return 1.0;
    return 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
}

// Whether the similarity reaches the threshold. The edit distance is computed
// row by row and abandoned once every path already costs more than allowed.
bool similarEnough(const EchoText::Tokens& a, const EchoText::Tokens& b) {
    std::size_t longest = std::max(a.size(), b.size());
    std::size_t lengthGap = longest - std::min(a.size(), b.size());
    // The distance is at least the difference in length.
    if (similarityOf(lengthGap, longest) < kEchoMinimumSimilarity) return false;
    std::size_t allowed = lengthGap;
    while (allowed + 1 <= longest && similarityOf(allowed + 1, longest) >= kEchoMinimumSimilarity) ++allowed;

    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t rowMinimum = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            rowMinimum = std::min(rowMinimum, current[j]);
        }
        if (rowMinimum > allowed) return false;
        std::swap(previous, current);
    }
    return similarityOf(previous[b.size()], longest) >= kEchoMinimumSimilarity;
}

// System-audio lines sorted by start, with a tree of the latest end below each
// node, so that the lines near a microphone line are found without a scan.
class EchoCandidates {
public:
    struct Line {
        std::int64_t start;
        std::int64_t end;
        EchoText::Tokens tokens;
    };

    explicit EchoCandidates(std::vector<Line> lines) : lines_(std::move(lines)) {
        std::stable_sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) { return a.start < b.start; });
        if (!lines_.empty()) {
            latestEnd_.assign(4 * lines_.size(), std::numeric_limits<std::int64_t>::min());
            build(1, 0, lines_.size());
        }
    }

    // Calls `visit` for each line whose start is below `before` and whose end
    // is above `after`, until it returns true; returns whether one did.
    template <class Visit>
    bool any(std::int64_t before, std::int64_t after, Visit&& visit) const {
        auto limit = std::lower_bound(lines_.begin(), lines_.end(), before,
                                      [](const Line& line, std::int64_t value) { return line.start < value; });
        std::size_t count = static_cast<std::size_t>(limit - lines_.begin());
        if (count == 0) return false;
        return search(1, 0, lines_.size(), count, after, visit);
    }

private:
    std::int64_t build(std::size_t node, std::size_t low, std::size_t high) {
        if (high - low == 1) return latestEnd_[node] = lines_[low].end;
        std::size_t middle = (low + high) / 2;
        return latestEnd_[node] = std::max(build(2 * node, low, middle), build(2 * node + 1, middle, high));
    }

    template <class Visit>
    bool search(std::size_t node, std::size_t low, std::size_t high, std::size_t count, std::int64_t after,
                Visit& visit) const {
        if (low >= count || latestEnd_[node] <= after) return false;
        if (high - low == 1) return visit(lines_[low]);
        std::size_t middle = (low + high) / 2;
        return search(2 * node, low, middle, count, after, visit) ||
               search(2 * node + 1, middle, high, count, after, visit);
    }

    std::vector<Line> lines_;
    std::vector<std::int64_t> latestEnd_;
};

std::string formatTwoDigits(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, bool bracketed) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer,
                  bracketed ? "%02" PRId64 ":%02" PRId64 ":%02" PRId64 : "%" PRId64 ":%02" PRId64 ":%02" PRId64, hours,
                  minutes, seconds);
    return buffer;
}

}  // namespace

MeetingTranscript::MeetingTranscript(MeetingCaptureSelection captureSelection, SystemTime startedAt,
                                     std::vector<MeetingTranscriptSegment> segments)
    : captureSelection_(captureSelection), startedAt_(startedAt) {
    segments_.reserve(segments.size());
    for (const auto& segment : segments) append(segment);
}

std::optional<MeetingTranscriptSegment> MeetingTranscript::cleaned(const MeetingTranscriptSegment& segment) {
    std::u32string joined;
    bool pendingSpace = false;
    for (char32_t c : text::toCodePoints(segment.text())) {
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
            pendingSpace = !joined.empty();
            continue;
        }
        if (pendingSpace) joined.push_back(U' ');
        pendingSpace = false;
        joined.push_back(c);
    }
    if (joined.empty()) return std::nullopt;
    return MeetingTranscriptSegment(segment.source(), segment.speakerID(), segment.startMilliseconds(),
                                    segment.endMilliseconds(), text::fromCodePoints(joined));
}

void MeetingTranscript::append(const MeetingTranscriptSegment& segment) {
    if (auto kept = cleaned(segment)) segments_.push_back(std::move(*kept));
}

void MeetingTranscript::removeResidualEcho() {
    if (captureSelection_ != MeetingCaptureSelection::microphoneAndSystemAudio) return;

    EchoText echoText;
    std::vector<EchoCandidates::Line> systemLines;
    for (const auto& segment : segments_) {
        if (segment.source() != MeetingAudioSource::systemAudio) continue;
        auto tokens = echoText.tokens(segment.text());
        if (tokens.size() < kEchoMinimumCharacters) continue;
        systemLines.push_back({segment.startMilliseconds(), segment.endMilliseconds(), std::move(tokens)});
    }
    if (systemLines.empty()) return;
    EchoCandidates candidates(std::move(systemLines));

    std::vector<MeetingTranscriptSegment> kept;
    kept.reserve(segments_.size());
    for (auto& segment : segments_) {
        bool echo = false;
        if (segment.source() == MeetingAudioSource::microphone) {
            auto tokens = echoText.tokens(segment.text());
            if (tokens.size() >= kEchoMinimumCharacters) {
                std::int64_t start = segment.startMilliseconds();
                std::int64_t end = segment.endMilliseconds();
                double duration = static_cast<double>(std::max<std::int64_t>(end - start, 1));
                // Only lines whose widened span meets this one can overlap it.
                echo = candidates.any(
                    saturatingAdd(end, kEchoWideningMilliseconds), saturatingAdd(start, -kEchoWideningMilliseconds),
                    [&](const EchoCandidates::Line& line) {
                        std::int64_t overlap = std::max<std::int64_t>(
                            0, std::min(end, saturatingAdd(line.end, kEchoWideningMilliseconds)) -
                                   std::max(start, saturatingAdd(line.start, -kEchoWideningMilliseconds)));
                        if (static_cast<double>(overlap) / duration < kEchoMinimumOverlap) return false;
                        return similarEnough(tokens, line.tokens);
                    });
            }
        }
        if (!echo) kept.push_back(std::move(segment));
    }
    segments_ = std::move(kept);
}

std::vector<const MeetingTranscriptSegment*> MeetingTranscript::orderedSegments() const {
    std::vector<const MeetingTranscriptSegment*> ordered;
    ordered.reserve(segments_.size());
    for (const auto& segment : segments_) ordered.push_back(&segment);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->startMilliseconds() < b->startMilliseconds(); });
    return ordered;
}

std::string MeetingTranscript::markdown(SystemTime endedAt) const {
    static constexpr const char* kDateTime = "yyyy-MM-dd HH:mm:ss";
    std::string out;
    out += "# 会议逐字稿\n\n";
    out += "- 录入声道：";
    out += title(captureSelection_);
    out += "\n- 开始：" + dates::formatLocal(startedAt_, kDateTime);
    out += "\n- 结束：" + dates::formatLocal(endedAt, kDateTime);
    out += "\n- 时长：" + duration(startedAt_, endedAt);
    out += "\n\n";

    // Speakers are numbered per track in order of first appearance; an
    // unnumbered line is speaker 0 of its track.
    std::unordered_map<MeetingSpeaker, std::int64_t> ordinals;
    std::int64_t nextOrdinal[2] = {1, 1};
    for (const auto* segment : orderedSegments()) {
        MeetingSpeaker speaker{segment->source(), segment->speakerID().value_or(0)};
        auto [it, inserted] = ordinals.try_emplace(speaker, 0);
        if (inserted) it->second = nextOrdinal[static_cast<int>(segment->source())]++;

        const char* prefix = "发言人 ";
        if (segment->source() == MeetingAudioSource::systemAudio) {
            prefix = "远端 ";
        } else if (captureSelection_ == MeetingCaptureSelection::microphoneAndSystemAudio) {
            prefix = "本地 ";
        }
        std::int64_t t = std::max<std::int64_t>(segment->startMilliseconds(), 0) / 1000;
        out += "[" + formatTwoDigits(t / 3600, (t / 60) % 60, t % 60, true) + "]【" + prefix +
               std::to_string(it->second) + "】" + segment->text() + "\n";
    }
    return out;
}

std::string MeetingTranscript::duration(std::int64_t milliseconds) {
    std::int64_t t = std::max<std::int64_t>(milliseconds, 0) / 1000;
    return formatTwoDigits(t / 3600, (t / 60) % 60, t % 60, false);
}

std::string MeetingTranscript::duration(SystemTime from, SystemTime to) {
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return duration(static_cast<std::int64_t>(milliseconds));
}

}  // namespace sivo
