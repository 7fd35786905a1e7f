#include "shell/candidate/CandidateFont.h"

#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/FontRegistry.h"

namespace sivo {

namespace {

std::optional<std::filesystem::path>& bundleOverride() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

std::filesystem::path executableFolder() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
}

const std::vector<std::string>& fallbackFamilies() {
    // Registration first, so the names below can be found.
    static const std::vector<std::string> families = [] {
        (void)CandidateFont::registered();
        return std::vector<std::string>{"PlangothicP1", "PlangothicP2"};
    }();
    return families;
}

}  // namespace

std::filesystem::path CandidateFont::resourceBundle() {
    if (bundleOverride()) return *bundleOverride();
    const char* name = "SivoKit_SivoMacShell.bundle";
    // The bundle's resources sit beside the program's own folder (Contents/MacOS).
    return executableFolder() / ".." / "Resources" / name;
}

void CandidateFont::setResourceBundle(std::filesystem::path folder) { bundleOverride() = std::move(folder); }

bool CandidateFont::registered() {
    // Once per process; a missing or unreadable file is skipped without a word.
    static const bool result = [] {
        bool any = false;
        for (const char* file : {"PlangothicP1-Regular", "PlangothicP2-Regular"}) {
            const auto path = resourceBundle() / (std::string(file) + ".ttf");
            any = fonts::registerFile(path) || any;
        }
        return any;
    }();
    return result;
}

const Font& CandidateFont::font(double size) {
    static std::map<double, Font> cache;  // one entry per size ever asked for
    if (auto it = cache.find(size); it != cache.end()) return it->second;
    // The system font's own cascade keeps its precedence; the bundle's fonts come
    // after it, for characters none of the system fonts has.
    Font f = Font::system(size);
    for (const auto& family : fallbackFamilies()) f.families.push_back(family);
    return cache.emplace(size, std::move(f)).first->second;
}

}  // namespace sivo
