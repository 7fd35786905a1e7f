// One key through the engine bridge (processKey, takeCommit, snapshot) against the
// same engine calls made directly on the C table, on the real engine and the seed
// schema. Each iteration types one letter after "nihao" and takes it back again,
// so every key works on a composition with a full candidate page.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"

namespace {

namespace fs = std::filesystem;
using sivo::RimeEngine;
using sivo::RimeSession;

constexpr int kBackSpace = 0xff08;

// One engine per process, on a copy of the bundled seed in a temporary home.
RimeEngine& engine() {
    static std::unique_ptr<RimeEngine> shared = [] {
        std::string pattern = (fs::temp_directory_path() / "sivo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        const fs::path home = pattern;
        setenv("HOME", home.c_str(), 1);
        const fs::path rime = home / "Library" / "Sivo" / "Rime";
        fs::create_directories(rime.parent_path());
        fs::copy(fs::path(SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport" / "RimeSeed", rime,
                 fs::copy_options::recursive);
        RimeEngine::Config config;
        config.sharedDataDir = rime;
        config.userDataDir = rime;
        config.appName = "rime.sivo";
        config.distributionName = "Sivo";
        config.distributionCodeName = "Sivo";
        config.distributionVersion = "0.1.0";
        auto created = RimeEngine::create(config);
        if (!created.ok()) std::abort();
        created.value()->deploy(true, true);
        return std::move(created.value());
    }();
    return *shared;
}

void typeOnBridge(RimeSession& session, int key) {
    benchmark::DoNotOptimize(session.processKey(key, 0));
    benchmark::DoNotOptimize(session.takeCommit());
    benchmark::DoNotOptimize(session.snapshot());
}

void BM_KeyThroughBridge(benchmark::State& state) {
    auto session = engine().createSession();
    for (char key : std::string("nihao")) session->processKey(key, 0);
    for (auto _ : state) {
        typeOnBridge(*session, 'n');
        typeOnBridge(*session, kBackSpace);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void typeOnTable(RimeApi* api, RimeSessionId id, int key) {
    benchmark::DoNotOptimize(api->process_key(id, key, 0));
    RIME_STRUCT(RimeCommit, commit);
    if (api->get_commit(id, &commit)) api->free_commit(&commit);
    RIME_STRUCT(RimeContext, context);
    if (api->get_context(id, &context)) {
        benchmark::DoNotOptimize(context.composition.preedit);
        api->free_context(&context);
    }
}

void BM_KeyOnTheTable(benchmark::State& state) {
    RimeApi* api = engine().api();
    RimeSessionId id = api->create_session();
    for (char key : std::string("nihao")) api->process_key(id, key, 0);
    for (auto _ : state) {
        typeOnTable(api, id, 'n');
        typeOnTable(api, id, kBackSpace);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// The bridge's own share in isolation: reading the context of a full page.
void BM_SnapshotThroughBridge(benchmark::State& state) {
    auto session = engine().createSession();
    for (char key : std::string("nihao")) session->processKey(key, 0);
    for (auto _ : state) benchmark::DoNotOptimize(session->snapshot());
}

void BM_ContextOnTheTable(benchmark::State& state) {
    RimeApi* api = engine().api();
    RimeSessionId id = api->create_session();
    for (char key : std::string("nihao")) api->process_key(id, key, 0);
    for (auto _ : state) {
        RIME_STRUCT(RimeContext, context);
        if (api->get_context(id, &context)) {
            benchmark::DoNotOptimize(context.composition.preedit);
            api->free_context(&context);
        }
    }
}

// The first key of a new session (a newly focused field) when the session was
// warmed up beforehand, against a session never warmed (bare_).
void BM_FirstKeyWarmedOverColdSideBySide(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double warmed = 0, cold = 0;
    auto firstKey = [](RimeSession& session) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(session.processKey('n', 0));
        benchmark::DoNotOptimize(session.snapshot());
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        auto plain = engine().createSession();
        cold += firstKey(*plain);
        plain->close();
        auto ready = engine().createSession();
        ready->warmUp();
        warmed += firstKey(*ready);
        ready->close();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["warmed_us"] = warmed * 1e6 / n;
    state.counters["bare_us"] = cold * 1e6 / n;
    state.counters["ratio"] = cold > 0 ? warmed / cold : 0;
}

BENCHMARK(BM_KeyOnTheTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyThroughBridge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContextOnTheTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotThroughBridge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstKeyWarmedOverColdSideBySide)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
