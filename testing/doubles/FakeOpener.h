#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo::testing {

// A stand-in "xdg-open" first on PATH that writes its arguments, one per line,
// to a file; PATH comes back at the end of the test.
class FakeOpener {
public:
    FakeOpener() {
        namespace fs = std::filesystem;
        fs::create_directories(folder_.path() / "bin");
        const fs::path script = folder_.path() / "bin" / "xdg-open";
        writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                              (folder_.path() / "args.tmp").string() + "\"\nmv \"" +
                              (folder_.path() / "args.tmp").string() + "\" \"" + log().string() + "\"\n");
        ::chmod(script.c_str(), 0700);
        if (const char* path = ::getenv("PATH")) previous_ = path;
        ::setenv("PATH", ((folder_.path() / "bin").string() + ":" + previous_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~FakeOpener() {
        if (previous_)
            ::setenv("PATH", previous_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    std::filesystem::path log() const { return folder_.path() / "args"; }
    // What the opener was called with, once it has run (it runs detached).
    std::string arguments() const {
        for (int i = 0; i < 500 && !std::filesystem::exists(log()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readFile(log());
    }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    TempFolder folder_;
    std::optional<std::string> previous_;
};

}  // namespace sivo::testing
