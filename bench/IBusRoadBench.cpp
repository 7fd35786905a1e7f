// A key's road through IBus into a GTK 4 application, for three engines in one run:
// the input method (Sivo --ibus), Debian's ibus-rime, and the floor engine that only
// echoes letters as preedit and commits "好" on space (the road itself).
//
// A private desktop (testing/ibus: Xvfb, a session bus, ibus-daemon with the three
// components) runs the text application; it sends each key through XTEST and times
// it from just before the press to the view's preedit change (letters) or to the
// buffer's change (space commits). Blocks of rounds alternate between the engines,
// so all meet the same machine load. Prints p50 and p99 per engine and the ratios.
//
//   IBusRoadBench [ROUNDS]   ROUNDS times "nihao" + space per engine (default 40)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/ibus/IBusDesktop.h"

namespace {

namespace fs = std::filesystem;

struct Samples {
    std::vector<double> preedit;  // ms
    std::vector<double> commit;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// One timed key: milliseconds, or a negative number when the change never came.
double timed(sivo::testing::IBusDesktop& d, const std::string& kind, const std::string& key) {
    const std::string reply = d.ask("timed " + kind + " " + key);
    if (reply.rfind("timed " + kind + " ", 0) != 0) return -1;
    return std::atof(reply.c_str() + 7 + kind.size()) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    setenv("SIVO_IBUS_TEXT_APP", SIVO_BINARY_DIR "/testing/ibus/ibus-text-app", 1);
    std::vector<fs::path> components = {SIVO_BINARY_DIR "/share/ibus/component/sivo.xml",
                                        SIVO_BINARY_DIR "/testing/ibus/floor.xml"};
    std::vector<std::string> engines = {"floor", "sivo"};
    if (fs::exists("/usr/share/ibus/component/rime.xml")) {
        components.push_back("/usr/share/ibus/component/rime.xml");
        engines.insert(engines.begin() + 1, "rime");
    } else {
        std::fprintf(stderr, "IBusRoadBench: ibus-rime is not installed; measuring without it\n");
    }
    sivo::testing::IBusDesktop d(components);
    if (!d.failure().empty()) {
        std::fprintf(stderr, "IBusRoadBench: %s\n", d.failure().c_str());
        return 1;
    }
    if (!d.selectEngine(engines.front()) || !d.startApp()) {
        std::fprintf(stderr, "IBusRoadBench: the text application did not start\n");
        return 1;
    }
    std::map<std::string, Samples> samples;
    int lost = 0;
    const int blocks = std::min(rounds, 4);
    for (int block = 0; block < blocks; ++block) {
        for (const auto& engine : engines) {
            if (!d.selectEngine(engine) || !d.waitForEngine()) {
                std::fprintf(stderr, "IBusRoadBench: engine %s did not answer\n", engine.c_str());
                return 1;
            }
            const int count = rounds / blocks + (block < rounds % blocks ? 1 : 0);
            for (int round = 0; round < count; ++round) {
                for (const char* letter : {"n", "i", "h", "a", "o"}) {
                    const double ms = timed(d, "preedit", letter);
                    if (ms < 0) ++lost; else samples[engine].preedit.push_back(ms);
                }
                const double ms = timed(d, "commit", "space");
                if (ms < 0) ++lost; else samples[engine].commit.push_back(ms);
                d.ask("clear");
            }
        }
    }
    std::printf("%-8s %10s %10s %10s %10s %8s\n", "engine", "pre p50", "pre p99", "commit p50", "commit p99", "keys");
    for (const auto& engine : engines) {
        const auto& s = samples[engine];
        std::printf("%-8s %8.2fms %8.2fms %8.2fms %8.2fms %8zu\n", engine.c_str(), percentile(s.preedit, 0.5),
                    percentile(s.preedit, 0.99), percentile(s.commit, 0.5), percentile(s.commit, 0.99),
                    s.preedit.size() + s.commit.size());
    }
    auto ratio = [&](const std::string& a, const std::string& b, bool commit, double p) {
        const auto& x = commit ? samples[a].commit : samples[a].preedit;
        const auto& y = commit ? samples[b].commit : samples[b].preedit;
        const double base = percentile(y, p);
        return base > 0 ? percentile(x, p) / base : 0.0;
    };
    for (const auto& base : engines) {
        if (base == "sivo") continue;
        std::printf("sivo / %-6s preedit p50 %.2f  p99 %.2f   commit p50 %.2f  p99 %.2f\n", base.c_str(),
                    ratio("sivo", base, false, 0.5), ratio("sivo", base, false, 0.99), ratio("sivo", base, true, 0.5),
                    ratio("sivo", base, true, 0.99));
    }
    std::printf("sivo - floor at p50: preedit %+.2f ms, commit %+.2f ms\n",
                percentile(samples["sivo"].preedit, 0.5) - percentile(samples["floor"].preedit, 0.5),
                percentile(samples["sivo"].commit, 0.5) - percentile(samples["floor"].commit, 0.5));
    if (lost) std::printf("%d keys never changed the view within 2 s\n", lost);
    return 0;
}
