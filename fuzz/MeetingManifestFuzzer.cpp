// meeting.json: rewritten whole by two programs' processing queues and read back
// after every restart, so whatever decodes must survive being written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/meeting/MeetingManifest.h"

using sivo::MeetingManifest;
using sivo::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto manifest = MeetingManifest::decode(input);
    if (!manifest) {
        FUZZ_CHECK(!manifest.error().message.empty(), "a refusal must say why: " + shown(input));
        return 0;
    }
    const std::string written = manifest->encode();
    auto again = MeetingManifest::decode(written);
    FUZZ_CHECK(again.ok(), "own text refused (" + (again.ok() ? std::string() : again.error().message) +
                               "): " + shown(written) + "\nfrom " + shown(input));
    FUZZ_CHECK(*again == *manifest, "round trip changed the manifest: " + shown(written) + "\nfrom " + shown(input));
    FUZZ_CHECK(again->encode() == written, "text not stable: " + shown(written));
    return 0;
}
