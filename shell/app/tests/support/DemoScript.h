#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sivo::testing {

// A committed demo script as a reader runs it: the built sivo-script on
// tools/demo/`script` in `folder` (where its pictures go), with `environment`
// ("NAME=value ...") before the command. Its output lines as JSON; a tool that does
// not end with status 0 fails the test.
std::vector<nlohmann::json> runDemoScript(const std::string& script, const std::filesystem::path& folder,
                                          const std::string& environment = {});

}  // namespace sivo::testing
