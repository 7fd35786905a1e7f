// Lines of voice-history.txt: written by the input method, read back by both
// programs, and open to the user's editor.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "core/transform/VoiceHistoryEntry.h"

using sivo::VoiceHistory;
using sivo::VoiceHistoryEntry;
using sivo::fuzz::shown;

namespace {

void checkLine(std::string_view line) {
    auto entry = VoiceHistory::parseLine(line);
    if (!entry) return;
    // A record that was read is written as one line that reads the same.
    std::string written = VoiceHistory::serialize(*entry);
    FUZZ_CHECK(written.find_first_of("\n\r") == std::string::npos, "record spans lines: " + shown(line));
    auto again = VoiceHistory::parseLine(written);
    FUZZ_CHECK(again.has_value(), "own line unreadable: " + shown(written) + " from " + shown(line));
    FUZZ_CHECK(*again == *entry, "round trip changed the record: " + shown(line));
    FUZZ_CHECK(VoiceHistory::serialize(*again) == written, "line not stable: " + shown(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
        // Every line on its own, and the file as a whole agrees with them.
        std::size_t records = 0;
        std::size_t start = 0;
        while (start < file.size()) {
            std::size_t end = file.find('\n', start);
            if (end == std::string_view::npos) end = file.size();
            std::string_view line = file.substr(start, end - start);
            checkLine(line);
            if (!line.empty() && VoiceHistory::parseLine(line)) ++records;
            start = end + 1;
        }
        FUZZ_CHECK(VoiceHistory::parseFile(file).size() == records, "file and lines disagree: " + shown(file));
        return 0;
    }
    // Records as the writer makes them: any text, any whole second the clock can
    // hold (nanosecond ticks reach into 2262).
    FuzzedDataProvider provider(data + 1, size - 1);
    std::vector<VoiceHistoryEntry> entries;
    std::string file;
    while (provider.remaining_bytes() > 0) {
        std::int64_t seconds = provider.ConsumeIntegralInRange<std::int64_t>(0, 9223372036);
        std::string text = provider.ConsumeRandomLengthString(200);
        if (text.empty()) continue;
        VoiceHistoryEntry entry{sivo::SystemTime(std::chrono::seconds(seconds)), std::move(text)};
        file += VoiceHistory::serialize(entry);
        file += '\n';
        entries.push_back(std::move(entry));
    }
    auto read = VoiceHistory::parseFile(file);
    FUZZ_CHECK(read.size() == entries.size(), "records lost or gained: " + shown(file));
    for (std::size_t i = 0; i < read.size(); ++i)
        FUZZ_CHECK(read[i] == entries[i], "record " + std::to_string(i) + " changed: " + shown(entries[i].text));
    return 0;
}
