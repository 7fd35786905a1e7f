#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The input sources installed for the user: a registry of our own in the data
// folder ("InputSources.json") that the input method's command line registers its
// bundle in and enables it, as the platform's text-input-sources calls do.
namespace sivo::tis {

using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;        // no readable bundle or dictionary
inline constexpr OSStatus ioErr = -36;           // the registry could not be written
inline constexpr OSStatus sourceNotFound = -25;  // the source is no longer registered

struct InputSource {
    std::string bundleID;
    std::filesystem::path bundlePath;
    bool enabled = false;
    bool operator==(const InputSource&) const = default;
};

std::filesystem::path registryFile();

// Registers the bundle at `bundleURL` (read from its Contents/Info.plist); a bundle
// registered before is updated in place and keeps its enabled state.
OSStatus registerInputSource(const std::filesystem::path& bundleURL);
// The registered sources of `bundleID`: every one when `includeAllInstalled`, else
// only the enabled ones. Nothing when the registry cannot be read.
std::optional<std::vector<InputSource>> createInputSourceList(const std::string& bundleID, bool includeAllInstalled);
// Enables a registered source; its bundle must still be readable.
OSStatus enableInputSource(const InputSource& source);

}  // namespace sivo::tis
