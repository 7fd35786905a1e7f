#include "platform/ipc/TextInputSources.h"

#include <nlohmann/json.hpp>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/ipc/Bundle.h"

namespace sivo::tis {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path registryFile() { return paths::dataFolder() / "InputSources.json"; }

namespace {

// Missing file: an empty registry. Unreadable or damaged: nothing.
std::optional<std::vector<InputSource>> load() {
    std::error_code error;
    auto bytes = AtomicFile::read(registryFile(), error);
    if (!bytes) {
        if (error == std::errc::no_such_file_or_directory) return std::vector<InputSource>{};
        return std::nullopt;
    }
    auto root = json::parse(*bytes, nullptr, false);
    if (!root.is_object() || !root.contains("sources") || !root["sources"].is_array()) return std::nullopt;
    std::vector<InputSource> sources;
    for (const auto& entry : root["sources"]) {
        if (!entry.is_object() || !entry.value("bundleID", json()).is_string() ||
            !entry.value("path", json()).is_string())
            continue;
        sources.push_back(
            {entry["bundleID"].get<std::string>(), entry["path"].get<std::string>(), entry.value("enabled", false)});
    }
    return sources;
}

OSStatus save(const std::vector<InputSource>& sources) {
    json list = json::array();
    for (const auto& s : sources)
        list.push_back({{"bundleID", s.bundleID}, {"path", s.bundlePath.string()}, {"enabled", s.enabled}});
    std::error_code error;
    paths::ensureDataFolder(error);
    if (error) return ioErr;
    if (AtomicFile::write(registryFile(),
                          json{{"sources", list}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n", 0600))
        return ioErr;
    return noErr;
}

}  // namespace

OSStatus registerInputSource(const fs::path& bundleURL) {
    std::error_code error;
    const fs::path url = fs::absolute(bundleURL, error).lexically_normal();
    auto bundleID = Bundle(url).bundleIdentifier();
    if (error || !bundleID || bundleID->empty()) return paramErr;
    auto sources = load();
    if (!sources) return ioErr;
    for (auto& s : *sources) {
        if (s.bundleID == *bundleID) {
            s.bundlePath = url;
            return save(*sources);
        }
    }
    sources->push_back({*bundleID, url, false});
    return save(*sources);
}

std::optional<std::vector<InputSource>> createInputSourceList(const std::string& bundleID, bool includeAllInstalled) {
    auto sources = load();
    if (!sources) return std::nullopt;
    std::vector<InputSource> matching;
    for (const auto& s : *sources)
        if (s.bundleID == bundleID && (includeAllInstalled || s.enabled)) matching.push_back(s);
    return matching;
}

OSStatus enableInputSource(const InputSource& source) {
    auto sources = load();
    if (!sources) return ioErr;
    for (auto& s : *sources) {
        if (s.bundleID != source.bundleID || s.bundlePath != source.bundlePath) continue;
        if (Bundle(s.bundlePath).bundleIdentifier() != s.bundleID) return paramErr;
        s.enabled = true;
        return save(*sources);
    }
    return sourceNotFound;
}

}  // namespace sivo::tis
