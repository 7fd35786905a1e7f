// Fitting a voice-finalise request around a 400,000-byte input and a 20,000-byte
// text before the caret, times the argument. Character boundaries are found once
// per text, so the cost should grow no faster than the input.
#include <benchmark/benchmark.h>

#include <string>

#include "cloud/LLMTransformer.h"

namespace {

std::string mixedText(std::size_t bytes) {
    // Han, Latin, a combining accent and an emoji sequence, as dictated text has.
    static const std::string unit =
        "我们下周确认上线 release v2 的方案，cafe\xCC\x81 "
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7。\n";
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) text += unit;
    return text;
}

void fitPolishRequest(benchmark::State& state) {
    const auto scale = static_cast<std::size_t>(state.range(0));
    const std::string input = mixedText(400000 * scale);
    sivo::TransformContext context;
    context.precedingText = mixedText(20000 * scale);
    const sivo::ChatCompletions::Config config{"token", "deepseek-v4-flash"};

    for (auto _ : state) {
        auto request = sivo::LLMTransformer::request(config, input, sivo::TransformIntent::polish, context);
        if (!request.ok()) {
            state.SkipWithError(request.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(request->user.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(input.size() + context.precedingText.size()));
}

}  // namespace

BENCHMARK(fitPolishRequest)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
