#include "testing/doubles/ThreadSlice.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sivo::testing {

std::optional<long> threadSlice() {
    utsname name{};
    int major = 0, minor = 0;
    if (::uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return std::nullopt;
    if (major < 6 || (major == 6 && minor < 12)) return std::nullopt;
    std::ifstream sched("/proc/thread-self/sched");
    std::string line;
    while (std::getline(sched, line))
        if (line.rfind("se.slice", 0) == 0) return std::atol(line.c_str() + line.find(':') + 1);
    return std::nullopt;
}

}  // namespace sivo::testing
