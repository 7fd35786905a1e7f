#include "shell/app/LocalZone.h"

#include <cstdlib>
#include <system_error>

namespace sivo {

namespace fs = std::filesystem;

std::optional<std::string> linkedZoneName(const fs::path& link, const fs::path& zoneinfo) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error || target.empty()) return std::nullopt;
    if (target.is_relative()) target = link.parent_path() / target;
    const fs::path zone = target.lexically_normal().lexically_relative(zoneinfo.lexically_normal());
    if (zone.empty() || zone.is_absolute() || *zone.begin() == "..") return std::nullopt;
    if (!fs::is_regular_file(zoneinfo / zone, error)) return std::nullopt;
    return zone.string();
}

void nameLocalZone(const fs::path& link, const fs::path& zoneinfo) {
    if (std::getenv("TZ")) return;
    if (const auto zone = linkedZoneName(link, zoneinfo)) setenv("TZ", zone->c_str(), 0);
}

}  // namespace sivo
