// A fresh start: from an empty user folder to the first 你好, for the input method
// (Sivo --ibus) and Debian's ibus-rime, in one run.
//
// Both go the same road: a private desktop (testing/ibus: Xvfb, a session bus,
// ibus-daemon) whose home is new, so neither engine has a user folder yet. The
// text application has the focus with the floor engine; then the engine under
// test is selected, which makes the daemon start its process, and "n" is tapped
// until it shows as preedit (a letter that went to the application while the
// engine was not ready is cleared away), then "ihao" and space, until the buffer
// holds 你好. The time runs from the selection to that commit. Each run is a new
// desktop; the engines take turns going first. Prints each engine's times, their
// median ratio, and where each engine's resident memory goes once it has answered.
//
//   FreshStartBench [RUNS]   (default 5; 1 under SIVO_BENCH_SMOKE)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSmoke.h"
#include "testing/ibus/IBusDesktop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kRimeExe = "/usr/lib/ibus-rime/ibus-engine-rime";
// Pages no other process shares, counted beside the groups.
const std::string kPrivate = "private to the process";

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Milliseconds from selecting `engine` to 你好 in the buffer; negative on failure,
// with `failed` saying at which step and what the application showed.
double firstNihao(sivo::testing::IBusDesktop& d, const std::string& engine, std::string& failed) {
    const auto start = Clock::now();
    const auto fail = [&](const std::string& step) {
        failed = step + " (preedit \"" + d.preedit() + "\", text \"" + d.text() + "\")";
        return -1.0;
    };
    if (!d.selectEngine(engine)) return fail("not selected");
    // Until the engine takes keys, they reach the application: cleared, tapped again.
    // A letter that shows nowhere is still on its way (a starting engine may hold
    // it a while): tapped again only after a long silence, lest it come twice.
    bool ready = false;
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (!ready && Clock::now() < giveUp) {
        d.ask("tap n");
        waitUntil(std::chrono::seconds(5), [&] {
            ready = !d.preedit().empty();
            return ready || !d.text().empty();
        });
        // Twice all the same ("n n"): dropped, and tapped once more.
        if (ready && d.preedit() != "n") {
            d.ask("tap Escape");
            d.waitFor([&] { return d.preedit(); }, "", std::chrono::seconds(2));
            ready = false;
        }
        if (!ready) d.ask("clear");
    }
    if (!ready) return fail("no preedit for n in 30 s");
    std::string shown = d.preedit();
    for (const char* letter : {"i", "h", "a", "o"}) {
        d.ask(std::string("tap ") + letter);
        if (!waitUntil(std::chrono::seconds(5), [&] {
                const std::string now = d.preedit();
                if (now == shown) return false;
                shown = now;
                return true;
            }))
            return fail(std::string("the preedit did not change for ") + letter);
    }
    d.ask("tap space");
    if (d.waitFor([&] { return d.text(); }, "你好", std::chrono::seconds(5)) != "你好")
        return fail("no 你好 after space");
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process running `exe` whose home is `home` (the desktop's engines).
pid_t findEngine(const fs::path& exe, const fs::path& home) {
    const std::string wanted = "HOME=" + home.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) != exe || error) continue;
        const std::string env = readAll(entry.path() / "environ");
        for (std::size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
            if (env.compare(at, wanted.size() + 1, wanted + '\0') == 0 ||
                (env.compare(at, wanted.size(), wanted) == 0 && at + wanted.size() == env.size()))
                return static_cast<pid_t>(std::atol(name.c_str()));
            if (env.find('\0', at) == std::string::npos) break;
        }
    }
    return -1;
}

// Where a mapping's resident pages are counted.
std::string groupOf(const std::string& path) {
    if (path.ends_with(".bin")) return "engine data (mapped .bin)";
    if (path == "[heap]" || path.empty() || path.rfind("[anon", 0) == 0) return "heap and anonymous";
    if (path == "[stack]") return "stacks";
    if (path.find("/fonts/") != std::string::npos || path.ends_with(".ttf") || path.ends_with(".otf") ||
        path.ends_with(".ttc") || path.find("fontconfig") != std::string::npos)
        return "fonts and their caches";
    const std::string file = fs::path(path).filename().string();
    for (const char* kit : {"libgtk", "libgdk", "libgsk", "libpango", "libcairo", "libharfbuzz", "libfreetype",
                            "libepoxy", "libGL", "libLLVM", "libgallium", "libX", "libxcb", "libpixman",
                            "libgraphene", "libfribidi", "libpng", "libjpeg", "libtiff"})
        if (file.rfind(kit, 0) == 0) return "GTK, drawing and X libraries";
    for (const char* media : {"libav", "libsw", "libpostproc", "libx26", "libvpx", "libdav1d", "libaom", "libcodec2",
                              "libSvtAv1", "librav1e", "libzvbi", "libgsm", "libmp3lame", "libopus", "libvorbis",
                              "libtheora", "libspeex", "libshine", "libtwolame", "libwebp", "libopenjp2", "libsrt",
                              "librsvg", "libjxl", "libOpenCL", "libva", "libvdpau", "libchromaprint", "libbluray",
                              "libopenmpt", "libgme", "librabbitmq", "libzmq", "libssh", "libxvidcore", "libsnappy",
                              "libsoxr", "libpulse", "libwebrtc", "libsndfile", "libFLAC", "libmpg123", "libogg"})
        if (file.rfind(media, 0) == 0) return "audio, video and image codecs";
    if (file.rfind("libicu", 0) == 0) return "ICU";
    for (const char* net : {"libgnutls", "libcrypto", "libssl", "libgcrypt", "libnettle", "libhogweed", "libcurl",
                            "libgmp", "libp11", "libtasn1", "libidn2", "libunistring", "libkrb5", "libgssapi", "libk5"})
        if (file.rfind(net, 0) == 0) return "TLS, crypto and HTTP";
    if (file.rfind("librime", 0) == 0 || file.rfind("libboost", 0) == 0 || file.rfind("libyaml", 0) == 0 ||
        file.rfind("libleveldb", 0) == 0 || file.rfind("libmarisa", 0) == 0 || file.rfind("libopencc", 0) == 0 ||
        file.rfind("libglog", 0) == 0)
        return "librime and its libraries";
    if (path.rfind("/usr/lib", 0) == 0 || path.rfind("/lib", 0) == 0) return "other libraries";
    if (path.find("/Sivo.app/") != std::string::npos || path == kRimeExe.string()) return "the program itself";
    return "other files";
}

// Resident KiB per mapping group, from /proc/PID/smaps.
std::map<std::string, long> residentByGroup(pid_t pid) {
    std::map<std::string, long> groups;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, group;
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 && line.find(':') > 20) {
            // address perms offset dev inode [path]
            std::istringstream fields(line);
            std::string address, perms, offset, device, inode, path;
            fields >> address >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            group = groupOf(path);
        } else if (line.rfind("Rss:", 0) == 0) {
            groups[group] += std::atol(line.c_str() + 4);
        } else if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            groups[kPrivate] += std::atol(line.c_str() + 14);
        }
    }
    return groups;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = sivo::bench::smoke() ? 1 : (argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
    if (!fs::exists("/usr/share/ibus/component/rime.xml") || !fs::exists(kRimeExe)) {
        std::fprintf(stderr, "FreshStartBench: ibus-rime is not installed (scripts/bootstrap)\n");
        return 1;
    }
    setenv("SIVO_IBUS_TEXT_APP", SIVO_BINARY_DIR "/testing/ibus/ibus-text-app", 1);
    const fs::path sivoExe = fs::path(SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "MacOS" / "Sivo";
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::map<std::string, long>> memory;
    for (int run = 0; run < runs; ++run) {
        sivo::testing::IBusDesktop d({SIVO_BINARY_DIR "/share/ibus/component/sivo.xml",
                                      SIVO_BINARY_DIR "/testing/ibus/floor.xml", "/usr/share/ibus/component/rime.xml"});
        if (!d.failure().empty()) {
            std::fprintf(stderr, "FreshStartBench: %s\n", d.failure().c_str());
            return 1;
        }
        if (!d.selectEngine("floor") || !d.startApp() || !d.waitForEngine()) {
            std::fprintf(stderr, "FreshStartBench: the text application did not start\n");
            return 1;
        }
        std::vector<std::string> order = {"sivo", "rime"};
        if (run % 2) std::swap(order[0], order[1]);
        for (const auto& engine : order) {
            std::string failed;
            const double ms = firstNihao(d, engine, failed);
            if (ms < 0) {
                std::fprintf(stderr, "FreshStartBench: %s never committed 你好: %s (desktop in %s)\n", engine.c_str(),
                             failed.c_str(), d.folder().c_str());
                return 1;
            }
            times[engine].push_back(ms);
            const pid_t pid = findEngine(engine == "sivo" ? sivoExe : kRimeExe, d.home());
            if (pid > 0 && run == runs - 1) memory[engine] = residentByGroup(pid);
            d.ask("clear");
            d.selectEngine("floor");
        }
    }
    std::printf("fresh start to the first 你好 (ms), %d run%s:\n", runs, runs == 1 ? "" : "s");
    for (const auto& engine : {"sivo", "rime"}) {
        std::printf("%-6s", engine);
        for (double ms : times[engine]) std::printf(" %7.0f", ms);
        std::printf("   median %7.0f\n", median(times[engine]));
    }
    std::printf("first 你好 sivo %.0f ms, ibus-rime %.0f ms, ratio %.2f\n", median(times["sivo"]),
                median(times["rime"]), median(times["sivo"]) / median(times["rime"]));
    for (const auto& engine : {"sivo", "rime"}) {
        long total = 0;
        for (const auto& [group, kib] : memory[engine])
            if (group != kPrivate) total += kib;
        std::printf("resident %s %.1f MiB, of which private %.1f MiB\n", engine, total / 1024.0,
                    memory[engine][kPrivate] / 1024.0);
        std::vector<std::pair<long, std::string>> sorted;
        for (const auto& [group, kib] : memory[engine])
            if (group != kPrivate) sorted.emplace_back(kib, group);
        std::sort(sorted.rbegin(), sorted.rend());
        for (const auto& [kib, group] : sorted)
            if (kib >= 128) std::printf("  %-32s %7.1f MiB\n", group.c_str(), kib / 1024.0);
    }
    return 0;
}
