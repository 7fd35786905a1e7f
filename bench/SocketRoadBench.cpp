// A key over the input method's socket against the same key on the bare engine.
//
// The real input method (the built Sivo program) serves a Unix socket in a
// temporary runtime folder and home; this program is its client and types twenty
// pinyin phrases (letters, Delete, space and digits to commit), each key one
// request with its caret and ranges. Between the socket's rounds it makes the
// engine calls a key needs (process_key, the commit, the context) on an engine of
// its own over a copy of the same data folder. Rounds interleave, so both sides
// meet the same machine load. It prints p50 and p99 per key for both and their
// ratio.
//
//   SocketRoadBench [ROUNDS]          latency, ROUNDS times the phrases (default 30)
//   SocketRoadBench --soak [KEYS]     resident memory of the input method and of the
//                                     bare engine every 10,000 keys (default 200,000)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSmoke.h"
#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodConnection.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeSeeder.h"
#include "testing/x11/PrivateXServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace sivo;
using Steady = std::chrono::steady_clock;

constexpr const char* kConnection = "com.tolm.inputmethod.Sivo_Connection";

const char* const kPhrases[] = {
    "nihao 1",        "women ",   "zhongguo ", "shijie 2",  "jintian ", "tianqi ",        "henhao ",
    "xiexie 1",       "pengyou ", "gongzuo ",  "xuexi<xi ", "diannao ", "shouji 3",       "yinyue ",
    "dianying<ying ", "kafei ",   "shenghuo ", "wenti ",    "zhidao 1", "mingtian<tian ",
};

// One key: the Mac key code and characters for the socket, the engine's key symbol.
struct Key {
    std::uint16_t code;
    std::string chars;
    int keysym;
};

std::vector<Key> keysOf(const std::string& phrase) {
    static const std::uint16_t letters[26] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                              45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
    static const std::uint16_t digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    std::vector<Key> keys;
    for (char c : phrase) {
        if (c >= 'a' && c <= 'z')
            keys.push_back({letters[c - 'a'], std::string(1, c), c});
        else if (c >= '0' && c <= '9')
            keys.push_back({digits[c - '0'], std::string(1, c), c});
        else if (c == ' ')
            keys.push_back({49, " ", ' '});
        else if (c == '<')
            keys.push_back({51, "\x7f", 0xff08});  // Delete
    }
    return keys;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

fs::path makeTemporary(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// The input method in a process of its own, on a temporary home and runtime folder.
class InputMethodProcess {
public:
    InputMethodProcess(const fs::path& home, const fs::path& runtime) {
        const std::string program = (fs::path(SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "MacOS" / "Sivo").string();
        std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string()};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
    }
    ~InputMethodProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

struct Road {
    // The input method's display: its candidate window is drawn for real.
    testing::PrivateXServer display;
    fs::path serverHome = makeTemporary("sivo-road-server");
    fs::path bareHome = makeTemporary("sivo-road-bare");
    fs::path runtime = makeTemporary("sivo-road-runtime");
    std::unique_ptr<InputMethodProcess> server;
    std::shared_ptr<imk::DocumentClient> document = std::make_shared<imk::DocumentClient>("com.example.editor");
    std::unique_ptr<imk::InputMethodConnection> connection;
    std::unique_ptr<RimeSession> bare;

    Road() {
        // Both homes get the same data: the seed, then each engine deploys it.
        const fs::path support = fs::path(SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport";
        RimeSeeder::seedIfNeeded(serverHome / "Library" / "Sivo" / "Rime", support);
        RimeSeeder::seedIfNeeded(bareHome / "Library" / "Sivo" / "Rime", support);
        if (display.running()) setenv("DISPLAY", display.display().c_str(), 1);
        server = std::make_unique<InputMethodProcess>(serverHome, runtime);
        unsetenv("DISPLAY");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        for (int attempt = 0; attempt < 200 && !connection; ++attempt) {
            if (auto opened = imk::InputMethodConnection::open(kConnection, document))
                connection = std::move(opened.value());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!connection || !connection->activate()) {
            std::fprintf(stderr, "SocketRoadBench: the input method did not answer\n");
            std::exit(1);
        }
        setenv("HOME", bareHome.c_str(), 1);
        auto* engine = EngineHost::shared().engine();
        if (!engine) std::exit(1);
        engine->waitForDeployment();
        bare = engine->createSession();
        // The first key of each side waits for its deployment; warm both up.
        typeOverSocket("nihao ");
        typeBare("nihao ");
    }
    ~Road() {
        connection.reset();
        server.reset();
        std::error_code ignored;
        for (const auto& folder : {serverHome, bareHome, runtime}) fs::remove_all(folder, ignored);
    }

    double keyOverSocket(const Key& key) {
        imk::Event e;
        e.keyCode = key.code;
        e.characters = key.chars;
        e.charactersIgnoringModifiers = key.chars;
        const auto start = Steady::now();
        auto done = connection->handle(e);
        const double took = std::chrono::duration<double, std::micro>(Steady::now() - start).count();
        if (!done) {
            std::fprintf(stderr, "SocketRoadBench: the input method went away\n");
            std::exit(1);
        }
        if (!done->handled) document->insertText(key.chars, imk::Range::notFound());
        return took;
    }

    void phraseDone() {
        if (document->length() > 200) document->setText("", {0, 0});
        // The document keeps a log of the calls; this side's memory is the engine's.
        document->clearCalls();
    }

    double keyBare(const Key& key) {
        const auto start = Steady::now();
        bare->processKey(key.keysym, 0);
        auto commit = bare->takeCommit();
        auto snapshot = bare->snapshot();
        const double took = std::chrono::duration<double, std::micro>(Steady::now() - start).count();
        (void)commit;
        (void)snapshot;
        return took;
    }

    void typeOverSocket(const std::string& phrase, std::vector<double>* times = nullptr) {
        for (const auto& key : keysOf(phrase)) {
            const double took = keyOverSocket(key);
            if (times) times->push_back(took);
        }
        phraseDone();
    }

    void typeBare(const std::string& phrase, std::vector<double>* times = nullptr) {
        for (const auto& key : keysOf(phrase)) {
            const double took = keyBare(key);
            if (times) times->push_back(took);
        }
    }
};

// How a client spaces its keys: a gap drawn between `minGap` and `maxGap` seconds
// after every key, and `pause` more after a phrase.
struct Pace {
    const char* name;
    double minGap, maxGap, pause;
};

struct Figures {
    std::vector<double> socket, bare;
};

// Each key goes to both sides, and the gap is kept from the first one's start:
// both sides wait alike. After a gap the engine's code is cold and whichever side
// goes first warms it for the other (about 60-120 µs a key on this machine), so
// the sides take turns going first.
Figures typePaced(Road& road, const Pace& pace, int rounds, std::size_t phrases) {
    std::mt19937 random(47);
    std::uniform_real_distribution<double> gap(pace.minGap, pace.maxGap);
    Figures out;
    bool socketFirst = true;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < phrases; ++p) {
            for (const auto& key : keysOf(kPhrases[p])) {
                const auto start = Steady::now();
                if (socketFirst) {
                    out.socket.push_back(road.keyOverSocket(key));
                    out.bare.push_back(road.keyBare(key));
                } else {
                    out.bare.push_back(road.keyBare(key));
                    out.socket.push_back(road.keyOverSocket(key));
                }
                socketFirst = !socketFirst;
                std::this_thread::sleep_until(start + std::chrono::duration<double>(gap(random)));
            }
            road.phraseDone();
            std::this_thread::sleep_for(std::chrono::duration<double>(pace.pause));
        }
    }
    return out;
}

int latency(int rounds, int pacedRounds) {
    Road road;
    if (!road.display.running()) std::fprintf(stderr, "SocketRoadBench: no X server; nothing is drawn\n");
    std::vector<std::pair<std::string, Figures>> rows;
    Figures backToBack;
    for (int round = 0; round < rounds; ++round) {
        for (const char* phrase : kPhrases) {
            road.typeOverSocket(phrase, &backToBack.socket);
            road.typeBare(phrase, &backToBack.bare);
        }
    }
    rows.emplace_back("back to back", std::move(backToBack));
    const std::size_t phrases = bench::smoke() ? 3 : std::size(kPhrases);
    const Pace paces[] = {
        {"typist's pace 100-150 ms", 0.100, 0.150, 0.0},
        {"bursts 15-45 ms", 0.015, 0.045, 0.4},
    };
    for (const auto& pace : paces) rows.emplace_back(pace.name, typePaced(road, pace, pacedRounds, phrases));

    std::printf("us per key; ours = over the socket, bare = the same key on the bare engine\n");
    std::printf("%-26s %6s %9s %9s %9s %9s %7s %7s\n", "", "keys", "ours p50", "ours p99", "bare p50", "bare p99",
                "x p50", "x p99");
    for (const auto& [name, f] : rows) {
        const double s50 = percentile(f.socket, 0.5), s99 = percentile(f.socket, 0.99);
        const double b50 = percentile(f.bare, 0.5), b99 = percentile(f.bare, 0.99);
        std::printf("%-26s %6zu %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f\n", name.c_str(), f.socket.size(), s50, s99, b50,
                    b99, s50 / b50, s99 / b99);
    }
    return 0;
}

int soak(long keys) {
    Road road;
    std::vector<std::string> phrases(std::begin(kPhrases), std::end(kPhrases));
    std::printf("%10s %16s %16s\n", "keys", "server RSS (MiB)", "bare RSS (MiB)");
    long typed = 0, next = 0;
    std::size_t i = 0;
    while (typed <= keys) {
        if (typed >= next) {
            std::printf("%10ld %16.1f %16.1f\n", typed, residentKiB(road.server->pid()) / 1024.0,
                        residentKiB(::getpid()) / 1024.0);
            std::fflush(stdout);
            next += 10000;
        }
        const std::string& phrase = phrases[i++ % phrases.size()];
        road.typeOverSocket(phrase);
        road.typeBare(phrase);
        typed += static_cast<long>(keysOf(phrase).size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--soak")
        return soak(argc > 2 ? std::atol(argv[2]) : sivo::bench::smoke() ? 20000 : 200000);
    return latency(argc > 1 ? std::atoi(argv[1]) : 30, argc > 2 ? std::atoi(argv[2]) : bench::iterations(2));
}
