#include "DemoScript.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

namespace sivo::testing {

std::vector<nlohmann::json> runDemoScript(const std::string& script, const std::filesystem::path& folder,
                                          const std::string& environment) {
    const std::filesystem::path source(SIVO_SOURCE_DIR);
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    const std::filesystem::path tool =
        std::filesystem::path(binary ? binary : SIVO_BINARY_DIR) / "tools" / "sivo-script";
    const std::string command = "cd '" + folder.string() + "' && " + environment + (environment.empty() ? "" : " ") +
                                tool.string() + " " + (source / "tools/demo" / script).string() + " 2>/dev/null";
    std::vector<nlohmann::json> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    char buffer[65536];
    while (fgets(buffer, sizeof buffer, pipe)) lines.push_back(nlohmann::json::parse(buffer));
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << command << " ended with status " << status;
    return lines;
}

}  // namespace sivo::testing
