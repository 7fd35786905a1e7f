// The preferences file: a flat JSON object of strings that the settings program,
// the input method and the user's editor all write.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/prefs/PreferencesStore.h"
#include "platform/base/Text.h"

using sivo::PreferencesStore;
using sivo::fuzz::shown;

namespace {

// Whatever decodes must encode, decode to the same map, and encode to the same
// text again (the file's form is canonical, so a rewrite changes nothing).
void checkRoundTrip(const PreferencesStore::Map& map, std::string_view origin) {
    auto text = PreferencesStore::encode(map);
    FUZZ_CHECK(text.has_value(), "a decoded map must encode: " + shown(origin));
    auto again = PreferencesStore::decode(*text);
    FUZZ_CHECK(again.has_value(), "own text must decode: " + shown(*text));
    FUZZ_CHECK(*again == map, "round trip changed the map: " + shown(*text));
    FUZZ_CHECK(PreferencesStore::encode(*again) == text, "encoding is not stable: " + shown(*text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        // The file as found on disk.
        const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
        if (auto map = PreferencesStore::decode(bytes)) checkRoundTrip(*map, bytes);
        return 0;
    }
    // A map as a program would store it, keys and values of any bytes.
    FuzzedDataProvider provider(data + 1, size - 1);
    PreferencesStore::Map map;
    while (provider.remaining_bytes() > 0) {
        std::string key = provider.ConsumeRandomLengthString(64);
        map.insert_or_assign(std::move(key), provider.ConsumeRandomLengthString(256));
    }
    bool allText = true;
    for (const auto& [key, value] : map)
        allText = allText && sivo::text::isValidUtf8(key) && sivo::text::isValidUtf8(value);
    auto text = PreferencesStore::encode(map);
    // Text that is not UTF-8 is refused rather than written as a file nobody can read.
    FUZZ_CHECK(text.has_value() == allText, "encode accepted or refused the wrong map");
    if (text) checkRoundTrip(map, *text);
    return 0;
}
