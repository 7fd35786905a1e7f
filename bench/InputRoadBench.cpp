// One key through the whole input road (controller → engine → marked text and the
// candidate window's layout → client calls) against the same engine calls made
// bare (the input before the key, the key, the commit, the snapshot, the input and
// the ASCII mode after it), on the
// real engine and the seed schema. Each iteration types one letter after "nihao"
// and takes it back again with Delete, so every key shows a full candidate page.
// Read the ratio of the two times per key.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "engine/RimeSession.h"
#include "platform/base/MainLoop.h"
#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeSeeder.h"
#include "shell/input/SivoInputController.h"

namespace {

namespace fs = std::filesystem;
using namespace sivo;

constexpr int kBackSpace = 0xff08;

struct Road {
    ManualMainLoop loop;
    std::unique_ptr<imk::Server> server;
    std::shared_ptr<imk::DocumentClient> document;
    std::shared_ptr<imk::ClientSession> session;
};

// One input method per process, on the bundled seed in a temporary home.
Road& road() {
    static Road* shared = [] {
        std::string pattern = (fs::temp_directory_path() / "sivo-road-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("HOME", pattern.c_str(), 1);
        auto* r = new Road();
        MainLoop::setMain(&r->loop);
        DistributedNotificationCenter::setShared(std::make_shared<LocalNotificationCenter>(r->loop));
        EngineHost::shared().setSharedSupportFolder(fs::path(SIVO_BINARY_DIR) / "Sivo.app" / "Contents" /
                                                    "SharedSupport");
        auto* engine = EngineHost::shared().engine();
        if (!engine) std::abort();
        engine->waitForDeployment();
        SivoInputController::registerClass();
        r->server =
            std::make_unique<imk::Server>("bench", "com.tolm.inputmethod.Sivo", SivoInputController::kClassName);
        r->document = std::make_shared<imk::DocumentClient>("com.example.editor");
        r->session = r->server->connect(r->document);
        r->session->activate();
        return r;
    }();
    return *shared;
}

imk::Event keyDown(std::uint16_t code, const char* characters) {
    imk::Event e;
    e.keyCode = code;
    e.characters = characters;
    e.charactersIgnoringModifiers = characters;
    return e;
}

void BM_KeyThroughTheRoad(benchmark::State& state) {
    auto& r = road();
    for (const auto& [code, c] : {std::pair{45, "n"}, {34, "i"}, {4, "h"}, {0, "a"}, {31, "o"}})
        r.session->handle(keyDown(static_cast<std::uint16_t>(code), c));
    const auto n = keyDown(45, "n");
    const auto del = keyDown(51, "\x7f");
    // One key per iteration, so the time shown is per key.
    bool typed = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.session->handle(typed ? del : n));
        typed = !typed;
        if (!typed) r.document->clearCalls();
    }
    if (typed) r.session->handle(del);
    state.SetItemsProcessed(state.iterations());
    r.session->handle(keyDown(53, "\x1b"));
    r.loop.runUntilIdle();
}
BENCHMARK(BM_KeyThroughTheRoad);

void typeOnEngine(RimeSession& session, int key) {
    benchmark::DoNotOptimize(session.input());
    benchmark::DoNotOptimize(session.processKey(key, 0));
    benchmark::DoNotOptimize(session.takeCommit());
    benchmark::DoNotOptimize(session.snapshot());
    benchmark::DoNotOptimize(session.input());
    benchmark::DoNotOptimize(session.option("ascii_mode"));
}

void BM_KeyOnTheBareEngine(benchmark::State& state) {
    road();
    auto session = EngineHost::shared().engine()->createSession();
    for (char key : std::string("nihao")) session->processKey(key, 0);
    bool typed = false;
    for (auto _ : state) {
        typeOnEngine(*session, typed ? kBackSpace : 'n');
        typed = !typed;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyOnTheBareEngine);

}  // namespace
