#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/engineconfig/SuperTipsPrompt.h"
#include "engine/RimeApiEntry.h"
#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "support/FakeRimeApi.h"
#include "support/RimeTestData.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::FakeRimeApi;
using testing::TemporaryHome;

constexpr std::int32_t kSpace = 0x20;
constexpr std::int32_t kDown = 0xff54;
constexpr std::int32_t kPageDown = 0xff56;

// A session of the real engine on the seed schema, in a fresh data folder; one
// engine per test process (CTest runs every case alone).
class RimeSessionOnLibrary : public ::testing::Test {
protected:
    TemporaryHome home;
    std::unique_ptr<RimeEngine> engine;
    std::unique_ptr<RimeSession> session;

    void SetUp() override {
        testing::copyRimeSeed(home.rimeFolder());
        auto created = RimeEngine::create(testing::engineConfig(home.rimeFolder()));
        if (!created.ok() && RimeEngine::is(created.error(), RimeError::initializationFailed))
            GTEST_SKIP() << "the engine is already set up in this process; run one case per process (ctest does)";
        ASSERT_TRUE(created.ok());
        engine = std::move(created.value());
        engine->deploy(true, true);
        session = engine->createSession();
        ASSERT_TRUE(session);
    }

    void type(std::string_view keys) {
        for (char key : keys) ASSERT_TRUE(session->processKey(key, 0)) << key;
    }
    RimeContextSnapshot current() {
        auto snapshot = session->snapshot();
        EXPECT_TRUE(snapshot);
        return snapshot.value_or(RimeContextSnapshot::empty());
    }
};

TEST_F(RimeSessionOnLibrary, TypingNihaoAndCommittingWithSpace) {
    EXPECT_EQ(session->currentSchemaId(), "wanxiang");
    EXPECT_FALSE(session->snapshot()) << "nothing composed yet";
    type("nihao");
    EXPECT_EQ(session->input(), "nihao");
    EXPECT_FALSE(session->takeCommit());

    auto snapshot = current();
    EXPECT_EQ(snapshot.preedit, "ni hao");
    EXPECT_EQ(snapshot.cursorByteOffset, 6);
    EXPECT_EQ(snapshot.cursorUtf16Offset, 6);
    ASSERT_FALSE(snapshot.candidates.empty());
    EXPECT_EQ(snapshot.candidates[0].text, "你好");
    EXPECT_EQ(snapshot.pageNumber, 0);
    EXPECT_EQ(snapshot.highlightedIndex, 0);
    EXPECT_FALSE(snapshot.isLastPage);

    EXPECT_TRUE(session->processKey(kSpace, 0));
    EXPECT_EQ(session->takeCommit(), "你好");
    EXPECT_FALSE(session->takeCommit()) << "a commit is taken once";
    EXPECT_FALSE(session->snapshot());
    EXPECT_EQ(session->input(), "");
}

// A warmed session is as fresh as before: nothing composed, committed or
// learned, and typing goes on as in a session never warmed; a session with
// input, or in ASCII mode, is left as it is.
TEST_F(RimeSessionOnLibrary, WarmingUpLeavesTheSessionAsItWas) {
    session->warmUp();
    EXPECT_EQ(session->input(), "");
    EXPECT_FALSE(session->snapshot());
    EXPECT_FALSE(session->takeCommit());
    type("nihao");
    ASSERT_TRUE(session->processKey(kSpace, 0));
    EXPECT_EQ(session->takeCommit(), "你好");

    type("ni");
    session->warmUp();
    EXPECT_EQ(session->input(), "ni") << "a composition is never touched";
    session->clearComposition();

    session->api()->set_option(session->id(), "ascii_mode", True);
    session->warmUp();
    EXPECT_EQ(session->input(), "");
    EXPECT_FALSE(session->takeCommit());
    EXPECT_TRUE(session->option("ascii_mode"));
}

TEST_F(RimeSessionOnLibrary, CandidateListAgreesWithThePage) {
    type("ni");
    auto snapshot = current();
    ASSERT_GE(snapshot.candidates.size(), 3u);
    auto listed = session->candidates(static_cast<std::int64_t>(snapshot.candidates.size()));
    EXPECT_EQ(listed, snapshot.candidates);
    EXPECT_EQ(session->candidates(2), std::vector(snapshot.candidates.begin(), snapshot.candidates.begin() + 2));

    // beyond the page: the next page's candidates follow
    auto longer = session->candidates(static_cast<std::int64_t>(snapshot.candidates.size()) * 2);
    EXPECT_EQ(longer.size(), snapshot.candidates.size() * 2);
    ASSERT_TRUE(session->processKey(kPageDown, 0));
    auto second = current();
    EXPECT_EQ(second.pageNumber, 1);
    EXPECT_EQ(std::vector(longer.begin() + static_cast<std::ptrdiff_t>(snapshot.candidates.size()), longer.end()),
              second.candidates);

    EXPECT_TRUE(session->candidates(0).empty());
    EXPECT_TRUE(session->candidates(-3).empty());
}

TEST_F(RimeSessionOnLibrary, HighlightMovesWithDownAndOnThePage) {
    type("ni");  // every candidate spans the whole input, so choosing one commits it
    ASSERT_TRUE(session->processKey(kDown, 0));
    EXPECT_EQ(current().highlightedIndex, 1);

    EXPECT_TRUE(session->highlightCandidateOnCurrentPage(3));
    auto snapshot = current();
    EXPECT_EQ(snapshot.highlightedIndex, 3);
    EXPECT_EQ(snapshot.pageNumber, 0);
    EXPECT_FALSE(session->highlightCandidateOnCurrentPage(3)) << "already there";
    const auto pageSize = static_cast<std::int64_t>(snapshot.candidates.size());
    EXPECT_FALSE(session->highlightCandidateOnCurrentPage(pageSize)) << "past the page";
    EXPECT_FALSE(session->highlightCandidateOnCurrentPage(-1));
    EXPECT_EQ(current().highlightedIndex, 3);
    EXPECT_FALSE(session->takeCommit()) << "highlighting commits nothing";

    // Space commits the highlighted candidate
    ASSERT_TRUE(session->processKey(kSpace, 0));
    EXPECT_EQ(session->takeCommit(), snapshot.candidates[3].text);
}

TEST_F(RimeSessionOnLibrary, PagingForwardAndBack) {
    // Debian's engine table ends before the paging and highlight entries, so
    // this goes through the engine's own session classes.
    EXPECT_EQ(SIVO_RIME_NEWER_ENTRY(rime_get_api(), change_page), nullptr);
    EXPECT_EQ(SIVO_RIME_NEWER_ENTRY(rime_get_api(), highlight_candidate_on_current_page), nullptr);
    type("shi");
    auto first = current();
    EXPECT_FALSE(session->changePage(true)) << "no page before the first";

    EXPECT_TRUE(session->highlightCandidateOnCurrentPage(2));
    EXPECT_TRUE(session->changePage(false));
    auto second = current();
    EXPECT_EQ(second.pageNumber, 1);
    EXPECT_EQ(second.highlightedIndex, 2) << "the highlight keeps its place on the page";
    EXPECT_NE(second.candidates, first.candidates);
    EXPECT_EQ(session->candidates(static_cast<std::int64_t>(first.candidates.size() + second.candidates.size())).back(),
              second.candidates.back());

    // the engine's own paging keys work on the page we turned to
    ASSERT_TRUE(session->processKey(kPageDown, 0));
    EXPECT_EQ(current().pageNumber, 2);

    EXPECT_TRUE(session->changePage(true));
    EXPECT_TRUE(session->changePage(true));
    auto back = current();
    EXPECT_EQ(back.pageNumber, 0);
    EXPECT_EQ(back.candidates, first.candidates);
    EXPECT_EQ(back.highlightedIndex, 2);
    EXPECT_FALSE(session->changePage(true));
}

TEST_F(RimeSessionOnLibrary, PagingStopsAtTheLastPage) {
    type("nihao");
    int turns = 0;
    while (session->changePage(false)) ASSERT_LT(++turns, 200);
    auto last = current();
    EXPECT_TRUE(last.isLastPage);
    EXPECT_EQ(last.pageNumber, turns);
    EXPECT_LT(last.highlightedIndex, static_cast<std::int64_t>(last.candidates.size()));
}

TEST_F(RimeSessionOnLibrary, SelectingCandidates) {
    type("ni");  // every candidate spans the whole input, so choosing one commits it
    auto snapshot = current();
    ASSERT_GE(snapshot.candidates.size(), 2u);
    EXPECT_FALSE(session->selectCandidateOnCurrentPage(-1));
    EXPECT_FALSE(session->selectCandidateAt(-1));
    EXPECT_TRUE(session->selectCandidateOnCurrentPage(1));
    EXPECT_EQ(session->takeCommit(), snapshot.candidates[1].text);

    type("ni");
    auto listed = session->candidates(10);
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_TRUE(session->selectCandidateAt(8));
    EXPECT_EQ(session->takeCommit(), listed[8].text);
}

TEST_F(RimeSessionOnLibrary, ClearingOptionsAndClosing) {
    EXPECT_FALSE(session->option("ascii_mode"));
    EXPECT_TRUE(session->option("simplification"));
    type("nihao");
    session->clearComposition();
    EXPECT_FALSE(session->snapshot());
    EXPECT_EQ(session->input(), "");
    EXPECT_FALSE(session->takeCommit());

    session->close();
    EXPECT_FALSE(session->isValid());
    EXPECT_FALSE(session->processKey('a', 0));
}

TEST_F(RimeSessionOnLibrary, ReverseLookupPromptSplitsIntoATip) {
    type("`hs");
    auto snapshot = current();
    auto prompt = SuperTipsPrompt::extract(snapshot.preedit);
    EXPECT_EQ(prompt.preedit, "`一丨");
    EXPECT_EQ(prompt.tip, "笔画");
    // byte offsets and UTF-16 offsets part ways on Han text
    EXPECT_EQ(snapshot.cursorByteOffset, static_cast<std::int64_t>(std::strlen("`一丨")));
    EXPECT_EQ(snapshot.cursorUtf16Offset, 3);
}

// The composition read alone, after every key of typing, moving the caret, deleting
// and committing: what the snapshot says of it, and no candidate page.
TEST_F(RimeSessionOnLibrary, TheCompositionAloneAgreesWithTheSnapshot) {
    constexpr std::int32_t kLeft = 0xff51, kBackSpace = 0xff08, kEscape = 0xff1b;
    const std::vector<std::int32_t> keys = {'n', 'i', 'h', 'a', 'o', 's', 'h', 'i', kLeft, kLeft, 'j',
                                            kBackSpace, kEscape, '`', 'h', 's', kBackSpace, kEscape,
                                            'w', 'o', 'm', 'e', 'n', kSpace};
    EXPECT_FALSE(session->composition()) << "nothing composed yet";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        session->processKey(keys[i], 0);
        auto expected = session->snapshot();
        if (expected) {
            EXPECT_FALSE(expected->candidates.empty()) << "key " << i << " should leave a page to leave out";
            RimeContextSnapshot composed = RimeContextSnapshot::empty();
            composed.preedit = expected->preedit;
            composed.cursorByteOffset = expected->cursorByteOffset;
            composed.selectionStartByteOffset = expected->selectionStartByteOffset;
            composed.cursorUtf16Offset = expected->cursorUtf16Offset;
            composed.selectionStartUtf16Offset = expected->selectionStartUtf16Offset;
            expected = composed;
        }
        EXPECT_EQ(session->composition(), expected) << "after key " << i;
    }
    EXPECT_FALSE(session->composition()) << "the space committed the last phrase";
}

// The records of a scripted engine: the cases the real engine does not produce.
class RimeSessionOnTable : public ::testing::Test {
protected:
    TemporaryHome home;
    FakeRimeApi fake;
    std::unique_ptr<RimeEngine> engine;
    std::unique_ptr<RimeSession> session;
    RimeCandidate page[3] = {
        {const_cast<char*>("你好"), const_cast<char*>("ni hao"), nullptr},
        {nullptr, nullptr, nullptr},
        {const_cast<char*>("bad\xC3"), nullptr, nullptr},
    };

    void SetUp() override {
        auto created = RimeEngine::create(testing::engineConfig(home.rimeFolder()), [this] { return fake.api(); });
        ASSERT_TRUE(created.ok());
        engine = std::move(created.value());
        session = engine->createSession();
        ASSERT_TRUE(session);
        fake.calls.clear();
    }
};

TEST_F(RimeSessionOnTable, SnapshotCopiesTheContext) {
    fake.context.composition.length = 8;
    fake.context.composition.preedit = const_cast<char*>("n\xE4\xBD\xA0x\xFF");
    fake.context.composition.cursor_pos = 4;
    fake.context.composition.sel_start = -2;
    fake.context.menu.page_no = 2;
    fake.context.menu.is_last_page = 5;
    fake.context.menu.highlighted_candidate_index = 1;
    fake.context.menu.num_candidates = 3;
    fake.context.menu.candidates = page;

    auto snapshot = session->snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"get_context(" + std::to_string(sizeof(RimeContext) - sizeof(int)) + ")"}));
    EXPECT_EQ(fake.freedContexts, 1);
    EXPECT_EQ(snapshot->preedit, "n你x\xEF\xBF\xBD");
    EXPECT_EQ(snapshot->cursorByteOffset, 4);
    EXPECT_EQ(snapshot->cursorUtf16Offset, 2);
    EXPECT_EQ(snapshot->selectionStartByteOffset, -2);
    EXPECT_EQ(snapshot->selectionStartUtf16Offset, 0);
    EXPECT_EQ(snapshot->pageNumber, 2);
    EXPECT_TRUE(snapshot->isLastPage);
    EXPECT_EQ(snapshot->highlightedIndex, 1);
    EXPECT_EQ(snapshot->candidates, (std::vector<RimeCandidateItem>{
                                        {"你好", "ni hao"}, {"", std::nullopt}, {"bad\xEF\xBF\xBD", std::nullopt}}));
}

TEST_F(RimeSessionOnTable, WithAnotherTableTheCompositionComesFromTheContext) {
    fake.context.composition.length = 2;
    fake.context.composition.preedit = const_cast<char*>("ni");
    fake.context.composition.cursor_pos = 2;
    auto composed = session->composition();
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->preedit, "ni");
    EXPECT_EQ(composed->cursorUtf16Offset, 2);
    EXPECT_EQ(fake.calls.size(), 1u) << "the entries only, never the engine's own classes";
}

TEST_F(RimeSessionOnTable, NoSnapshotWithoutAComposition) {
    struct Case {
        const char* name;
        int length;
        const char* preedit;
        bool engineAnswers;
        int freed;
    };
    const Case cases[] = {
        {"length 0 with a menu", 0, "ni", true, 1},
        {"no preedit", 2, nullptr, true, 1},
        {"engine says no", 2, "ni", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.freedContexts = 0;
        fake.contextResult = c.engineAnswers;
        fake.context.composition.length = c.length;
        fake.context.composition.preedit = const_cast<char*>(c.preedit);
        fake.context.menu.num_candidates = 3;
        fake.context.menu.candidates = page;
        EXPECT_FALSE(session->snapshot());
        EXPECT_EQ(fake.freedContexts, c.freed);
    }

    fake.contextResult = true;
    fake.context.composition.length = 1;
    fake.context.composition.preedit = const_cast<char*>("a");
    fake.context.menu.candidates = nullptr;
    auto snapshot = session->snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->candidates.empty()) << "a null candidate array is an empty page";
}

TEST_F(RimeSessionOnTable, EmptySnapshotConstant) {
    const auto& empty = RimeContextSnapshot::empty();
    EXPECT_EQ(empty.preedit, "");
    EXPECT_TRUE(empty.candidates.empty());
    EXPECT_TRUE(empty.isLastPage);
    EXPECT_EQ(empty.pageNumber, 0);
    EXPECT_EQ(empty.highlightedIndex, 0);
}

TEST_F(RimeSessionOnTable, Commits) {
    const auto recordSize = "get_commit(" + std::to_string(sizeof(RimeCommit) - sizeof(int)) + ")";
    EXPECT_FALSE(session->takeCommit());
    EXPECT_EQ(fake.freedCommits, 0) << "nothing to free when the engine has no commit";

    fake.commit = "你好";
    fake.commitTextIsNull = true;
    EXPECT_FALSE(session->takeCommit());
    EXPECT_EQ(fake.freedCommits, 1);

    fake.commitTextIsNull = false;
    fake.commit = "ok\xC0";
    EXPECT_EQ(session->takeCommit(), "ok\xEF\xBF\xBD");
    EXPECT_EQ(fake.freedCommits, 2);
    EXPECT_EQ(fake.calls, (std::vector<std::string>(3, recordSize)));
}

TEST_F(RimeSessionOnTable, CandidateListIsBoundedAndEnded) {
    fake.list = {page[0], page[1], page[2]};
    EXPECT_TRUE(session->candidates(0).empty());
    EXPECT_TRUE(session->candidates(-3).empty());
    EXPECT_TRUE(fake.calls.empty()) << "no engine call for an empty limit";

    EXPECT_EQ(session->candidates(5).size(), 3u);
    EXPECT_EQ(fake.endedIterators, 1);
    auto two = session->candidates(2);
    EXPECT_EQ(two, (std::vector<RimeCandidateItem>{{"你好", "ni hao"}, {"", std::nullopt}}));
    EXPECT_EQ(fake.endedIterators, 2);
}

TEST_F(RimeSessionOnTable, NegativeIndicesNeverReachTheEngine) {
    EXPECT_FALSE(session->selectCandidateOnCurrentPage(-1));
    EXPECT_FALSE(session->selectCandidateAt(-5));
    EXPECT_FALSE(session->highlightCandidateOnCurrentPage(-1));
    EXPECT_TRUE(fake.calls.empty());

    EXPECT_TRUE(session->selectCandidateOnCurrentPage(2));
    EXPECT_TRUE(session->selectCandidateAt(12));
    EXPECT_TRUE(session->highlightCandidateOnCurrentPage(1));
    EXPECT_TRUE(session->changePage(true));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"select_candidate_on_current_page(2)", "select_candidate(12)",
                                                    "highlight_candidate_on_current_page(1)", "change_page(1)"}));
}

TEST_F(RimeSessionOnTable, SchemaIdentifierFromTheBuffer) {
    EXPECT_FALSE(session->currentSchemaId());
    fake.schemaBytes = std::string("wanxiang");
    EXPECT_EQ(session->currentSchemaId(), "wanxiang");
    EXPECT_EQ(fake.calls.back(), "get_current_schema(256)");
    fake.schemaBytes = std::string(256, 'x');
    EXPECT_EQ(session->currentSchemaId(), std::string(256, 'x')) << "a buffer without NUL is taken whole";
}

TEST_F(RimeSessionOnTable, MissingEntriesGiveEmptyResults) {
    // A table as short as Debian's: it ends before the highlight and paging entries.
    auto block = fake.shortCopy(sizeof(RimeApi));
    auto* shortApi = reinterpret_cast<RimeApi*>(block.get());
    shortApi->process_key = nullptr;
    shortApi->get_commit = nullptr;
    shortApi->get_context = nullptr;
    shortApi->get_current_schema = nullptr;
    shortApi->candidate_list_begin = nullptr;
    shortApi->find_session = nullptr;
    auto created = RimeEngine::create(testing::engineConfig(home.rimeFolder()), [shortApi] { return shortApi; });
    ASSERT_TRUE(created.ok());
    auto shortSession = created.value()->createSession();
    ASSERT_TRUE(shortSession);
    fake.calls.clear();

    EXPECT_FALSE(shortSession->isValid());
    EXPECT_FALSE(shortSession->processKey('a', 0));
    EXPECT_FALSE(shortSession->takeCommit());
    EXPECT_FALSE(shortSession->snapshot());
    EXPECT_FALSE(shortSession->currentSchemaId());
    EXPECT_TRUE(shortSession->candidates(3).empty());
    EXPECT_EQ(shortSession->input(), "");
    // not the library's table, so no stand-in either
    EXPECT_FALSE(shortSession->highlightCandidateOnCurrentPage(1));
    EXPECT_FALSE(shortSession->changePage(false));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(shortSession->option("ascii_mode"));
}

}  // namespace
}  // namespace sivo
