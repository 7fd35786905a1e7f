#pragma once

#include <filesystem>
#include <system_error>

namespace sivo::paths {

// $HOME when it is set and absolute, else the password database's home.
std::filesystem::path home();

// ~/Library/Sivo; not created.
std::filesystem::path dataFolder();

// Creates `folder` and any missing parents with mode 0700 (existing folders keep
// their mode, except the data folder, which is tightened to 0700 whenever a folder
// in it is ensured). Returns false and sets `error` when it cannot.
bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code& error);

// dataFolder(), created 0700 on demand.
std::filesystem::path ensureDataFolder(std::error_code& error);

}  // namespace sivo::paths
