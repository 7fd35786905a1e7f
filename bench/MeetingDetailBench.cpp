// Opening a meeting's long minutes (a two-hour meeting: 40 sections of lists,
// emphasis, links, code and a table, about 80 KB of Markdown), each beside its
// bare baseline:
// - BM_RenderMinutes: the Markdown through MarkdownRenderer into styled text;
// - BM_ParseBare: cmark-gfm with the same extensions parsing it and walking every
//   node with its literal, nothing kept;
// - BM_OpenMinutesPage: the detail view made for the meeting and its minutes page
//   built and laid out at 560 × 400, its rows in view (what a click on a card costs);
// - BM_LayoutBare: all of the page's rich texts laid out by Pango at its width, with
//   no views around them.
// - BM_OpenLongOverShortSideBySide: the page opened for minutes of 400 sections
//   and of 40 in turn, and the ratio (ten times the text should cost no more than
//   ten times the time).
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cstring>
#include <string>

#include "core/meeting/MarkdownRenderer.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/RichTextLayout.h"
#include "platform/ui/HostingView.h"
#include "shell/archive/MeetingDetailView.h"
#include "testing/doubles/TempFolder.h"
#include "testing/meetings/SampleMeetings.h"

namespace {

using namespace sivo;

std::string minutesOf(int sections) {
    {
        std::string md = "# 季度规划会\n\n本次会议回顾了上季度的 **交付** 与 *风险*，并确定下季度的重点。\n\n";
        for (int s = 1; s <= sections; ++s) {
            const std::string n = std::to_string(s);
            md += "## 议题 " + n + "：输入法与会议功能\n\n";
            md += "讨论了第 " + n + " 项工作的进展，参见 [设计稿](https://example.com/design/" + n +
                  ")，相关代码在 `shell/archive` 中。\n\n";
            for (int i = 1; i <= 6; ++i)
                md += "- 要点 " + std::to_string(i) + "：**负责人** 王" + std::to_string(i) +
                      " 说明了 *时间表* 与 ~~旧方案~~ 新方案\n  - 细节：www.example.com/" + n + "\n";
            md += "\n1. [x] 已确认的结论\n2. [ ] 待确认的事项\n\n";
            md += "> 引用：用户反馈语音输入在嘈杂环境下识别率下降。\n\n";
            md += "| 事项 | 负责人 | 截止 |\n|---|---|---|\n| 发布 " + n + " | 李雷 | 3月" + n +
                  "日 |\n| 复盘 | 韩梅梅 | 下周 |\n\n";
        }
        return md;
    }
}

const std::string& longMinutes() {
    static const std::string text = minutesOf(40);
    return text;
}

void BM_RenderMinutes(benchmark::State& state) {
    const std::string& md = longMinutes();
    for (auto _ : state) {
        auto text = MarkdownRenderer::render(md);
        benchmark::DoNotOptimize(text->blocks.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_RenderMinutes)->Unit(benchmark::kMillisecond);

void BM_ParseBare(benchmark::State& state) {
    const std::string& md = longMinutes();
    cmark_gfm_core_extensions_ensure_registered();
    for (auto _ : state) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8);
        for (const char* name : {"strikethrough", "autolink", "table", "tasklist"})
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        cmark_parser_feed(parser, md.data(), md.size());
        cmark_node* document = cmark_parser_finish(parser);
        cmark_iter* iter = cmark_iter_new(document);
        std::size_t bytes = 0;
        while (cmark_iter_next(iter) != CMARK_EVENT_DONE)
            if (const char* literal = cmark_node_get_literal(cmark_iter_get_node(iter))) bytes += std::strlen(literal);
        benchmark::DoNotOptimize(bytes);
        cmark_iter_free(iter);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_ParseBare)->Unit(benchmark::kMillisecond);

struct Meeting {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder folder;
    MeetingRecord record;
    explicit Meeting(const std::string& minutes = longMinutes())
        : record(testing::SampleMeetings::write(folder.path() / "2025-03-03 143000-bench", minutes,
                                                testing::SampleMeetings::transcript())) {}
};

// The detail view made and its minutes page laid out, as a click on a card does.
void openMinutesPage(Meeting& m) {
    ui::HostingView host;
    MeetingDetailView view(
        m.record, [] {}, [](const MeetingRecord&) { return std::vector<ui::MenuItem>{}; });
    host.setFrameSize({560, 400});
    host.setRootBuilder([&view] { return view.body(); });
    // The minutes are parsed on a worker; the page is laid out once they are in.
    m.loop.runUntil([&view] { return view.minutesState() != MeetingDetailView::MinutesState::rendering; });
    host.rebuild();
    benchmark::DoNotOptimize(host.rootView()->frame());
}

void BM_OpenMinutesPage(benchmark::State& state) {
    Meeting m;
    for (auto _ : state) openMinutesPage(m);
}
BENCHMARK(BM_OpenMinutesPage)->Unit(benchmark::kMillisecond);

void BM_OpenLongOverShortSideBySide(benchmark::State& state) {
    Meeting shortMeeting, longMeeting(minutesOf(400));
    double shortSeconds = 0, longSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        openMinutesPage(shortMeeting);
        auto middle = std::chrono::steady_clock::now();
        openMinutesPage(longMeeting);
        auto end = std::chrono::steady_clock::now();
        shortSeconds += std::chrono::duration<double>(middle - start).count();
        longSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["long_ms"] = longSeconds * 1e3 / n;
    state.counters["short_ms"] = shortSeconds * 1e3 / n;
    state.counters["ratio"] = shortSeconds > 0 ? longSeconds / shortSeconds : 0;
}
BENCHMARK(BM_OpenLongOverShortSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LayoutBare(benchmark::State& state) {
    Meeting m;
    const MeetingMinutesDocument& minutes = *m.record.minutes;
    const MarkdownText::Style style = MeetingDetailView::markdownStyle();
    // The page's width less its padding of 20 on each side.
    const double width = 560 - 40;
    for (auto _ : state) {
        double height = RichTextLayout(MarkdownText::render(minutes.preamble(), style), width).size().height;
        for (const auto& section : minutes.sections())
            height += RichTextLayout(MarkdownText::render(section.body, style), width).size().height;
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_LayoutBare)->Unit(benchmark::kMillisecond);

}  // namespace
