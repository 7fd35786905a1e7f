#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sivo::testing {

// What a program run to its end left behind.
struct ProgramRun {
    int status = -1;  // exit status, or -1 when it did not exit by itself
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;  // standard output
    std::string err;  // standard error

    // Runs `argv` (argv[0] a path) without a shell, with the environment changed by
    // `environment` (a value of nullopt removes the variable), `input` on standard
    // input, and both outputs captured apart. A run past `timeout` is killed.
    static ProgramRun run(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& environment = {},
                          const std::string& input = {}, std::chrono::milliseconds timeout = std::chrono::seconds(60));
};

}  // namespace sivo::testing
