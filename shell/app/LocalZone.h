#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sivo {

// The zone a link such as /etc/localtime names ("Asia/Shanghai"), as TZ and ICU name
// it: the link's target under `zoneinfo`, when that zone file is there; none for a
// copied file or a link elsewhere.
std::optional<std::string> linkedZoneName(const std::filesystem::path& link,
                                          const std::filesystem::path& zoneinfo);

// Unless TZ is set, sets it to the zone /etc/localtime links to. librime's log
// takes the local time for every message, those below its level as well (one a
// key), and without TZ glibc looks at /etc/localtime again each time: a system call
// inside the key's answer. Named, the zone is the same and is read once. Call it
// before any thread starts.
void nameLocalZone(const std::filesystem::path& link = "/etc/localtime",
                   const std::filesystem::path& zoneinfo = "/usr/share/zoneinfo");

}  // namespace sivo
