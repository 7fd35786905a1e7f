#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ibus/IBusTextInput.h"

namespace sivo::ibus {
namespace {

using imk::NSNotFound;
using imk::Range;

// The calls that reach the input context, in order.
struct RecordingSink : IBusTextInput::Sink {
    std::vector<std::string> calls;
    void commitText(const std::string& text) override { calls.push_back("commit " + text); }
    void deleteSurroundingText(int offset, unsigned count) override {
        calls.push_back("delete " + std::to_string(offset) + " " + std::to_string(count));
    }
    void updatePreeditText(const std::string& text, unsigned cursor) override {
        calls.push_back("preedit " + text + " " + std::to_string(cursor));
    }
    void hidePreeditText() override { calls.push_back("hide"); }
    void updateLookupTable(const imk::CandidateListClient::Page& page) override {
        std::string line = "table";
        for (const auto& c : page.candidates) line += " " + c.label + "." + c.text;
        calls.push_back(line + " @" + std::to_string(page.highlighted));
    }
    void hideLookupTable() override { calls.push_back("hide table"); }
};

TEST(IBusTextInput, MarkedTextIsThePreeditAndEmptyHidesIt) {
    RecordingSink sink;
    IBusTextInput input(&sink);
    input.setSurroundingText("好x", 1, 1);
    input.setMarkedText("ni hao", Range{6, 0}, Range::notFound());
    EXPECT_EQ(input.markedRange(), (Range{1, 6}));
    EXPECT_EQ(input.selectedRange(), (Range{7, 0}));
    EXPECT_EQ(input.substring({0, 9}), "好ni haox");
    input.setMarkedText("", Range{0, 0}, Range::notFound());
    input.setMarkedText("", Range{0, 0}, Range::notFound());  // nothing shown: nothing to hide
    EXPECT_EQ(input.markedRange().location, NSNotFound);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"preedit ni hao 6", "hide"}));
}

TEST(IBusTextInput, InsertOverARangeDeletesAroundTheCaretThenCommits) {
    // Offsets go out in characters, counted from the caret; the document counts
    // UTF-16 units (😀 is two).
    struct Case {
        const char* name;
        unsigned cursor, anchor;
        Range replacement;
        std::vector<std::string> calls;
        std::string after;
    };
    const Case cases[] = {
        {"a range before the caret", 5, 5, {0, 2}, {"delete -5 2", "commit 你"}, "你😀def"},
        {"a range after a surrogate pair", 5, 5, {4, 2}, {"delete -2 2", "commit 你"}, "ab😀你f"},
        {"a range after the caret", 0, 0, {2, 2}, {"delete 2 1", "commit 你"}, "ab你def"},
        {"an empty range only inserts", 3, 3, {1, 0}, {"commit 你"}, "a你b😀def"},
        {"the current selection: a plain commit", 1, 3, Range::notFound(), {"commit 你"}, "a你def"},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        IBusTextInput input(&sink);
        input.setSurroundingText("ab😀def", c.cursor, c.anchor);
        input.insertText("你", c.replacement);
        EXPECT_EQ(sink.calls, c.calls) << c.name;
        EXPECT_EQ(input.substring({0, input.length()}), c.after) << c.name;
    }
}

TEST(IBusTextInput, AContextWithoutSurroundingTextReportsNothing) {
    RecordingSink sink;
    IBusTextInput input(&sink);
    EXPECT_EQ(input.selectedRange(), (Range{NSNotFound, 0}));
    EXPECT_EQ(input.length(), 0);
    EXPECT_EQ(input.substring({0, 1}), "");
    EXPECT_EQ(input.substring({1, 1}), std::nullopt);
    input.setMarkedText("ni", Range{2, 0}, Range::notFound());
    // A replacement range cannot be found there: the text goes in at the caret.
    input.insertText("你", Range{0, 3});
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"preedit ni 2", "commit 你", "hide"}));
}

TEST(IBusTextInput, TheTableGoesOutOnlyWhenItChanged) {
    RecordingSink sink;
    IBusTextInput input(&sink);
    const imk::CandidateListClient::Page first{{{"1", "你", ""}, {"2", "呢", ""}}, 0, false, true, 2};
    imk::CandidateListClient::Page moved = first;
    moved.highlighted = 1;
    input.hideCandidates();  // nothing shown: nothing to hide
    input.showCandidates(first);
    input.showCandidates(first);
    input.showCandidates(moved);
    input.hideCandidates();
    input.hideCandidates();
    input.showCandidates(moved);  // after a hide the same page is shown again
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"table 1.你 2.呢 @0", "table 1.你 2.呢 @1", "hide table",
                                                    "table 1.你 2.呢 @1"}));
}

// Nobody to draw it (no panel, a client that does not): the table is not sent; a
// reader that comes gets the page of the moment, one that goes is left with none.
TEST(IBusTextInput, AnUnreadTableIsNotSentAndAReaderGetsThePageOfTheMoment) {
    RecordingSink sink;
    IBusTextInput input(&sink);
    const imk::CandidateListClient::Page first{{{"1", "你", ""}, {"2", "呢", ""}}, 0, false, true, 2};
    imk::CandidateListClient::Page moved = first;
    moved.highlighted = 1;
    input.setTableRead(false);
    input.showCandidates(first);
    input.showCandidates(moved);
    EXPECT_TRUE(sink.calls.empty());
    input.setTableRead(true);
    input.showCandidates(moved);
    input.setTableRead(false);
    input.showCandidates(first);
    input.hideCandidates();
    input.setTableRead(true);  // nothing to show
    input.showCandidates(first);
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"table 1.你 2.呢 @1", "hide table", "table 1.你 2.呢 @0"}));
}

// A panel's clicks reach the input method only where they land on the page it was
// given: a candidate on it, a page that is there.
TEST(IBusTextInput, APanelsClicksPickFromThePageItShows) {
    const imk::CandidateListClient::Page middle{{{"1", "是", ""}, {"2", "时", ""}}, 0, true, true, 2};
    imk::CandidateListClient::Page last = middle;
    last.hasNextPage = false;
    struct Case {
        const char* name;
        std::optional<imk::CandidateListClient::Page> shown;
        std::function<void(IBusTextInput&)> click;
        std::vector<std::string> picks;
    };
    const Case cases[] = {
        {"a candidate", middle, [](IBusTextInput& in) { in.clickCandidate(1); }, {"select 1"}},
        {"the blank after the page", middle, [](IBusTextInput& in) { in.clickCandidate(2); }, {}},
        {"both page buttons", middle,
         [](IBusTextInput& in) {
             in.turnPage(true);
             in.turnPage(false);
         },
         {"back", "on"}},
        {"no page after the last", last, [](IBusTextInput& in) { in.turnPage(false); }, {}},
        {"no table shown", std::nullopt,
         [](IBusTextInput& in) {
             in.clickCandidate(0);
             in.turnPage(true);
         },
         {}},
        {"a detached context", middle,
         [](IBusTextInput& in) {
             in.detach();
             in.clickCandidate(0);
         },
         {}},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        IBusTextInput input(&sink);
        std::vector<std::string> picks;
        input.setPicks({[&](imk::Index i) { picks.push_back("select " + std::to_string(i)); },
                        [&](bool backward) { picks.push_back(backward ? "back" : "on"); }});
        if (c.shown) input.showCandidates(*c.shown);
        c.click(input);
        EXPECT_EQ(picks, c.picks) << c.name;
    }
}

TEST(IBusTextInput, ADetachedContextTakesNoCalls) {
    RecordingSink sink;
    IBusTextInput input(&sink);
    input.detach();
    input.setMarkedText("ni", Range{2, 0}, Range::notFound());
    input.insertText("你", Range::notFound());
    input.showCandidates({{{"1", "你", ""}}, 0, false, false});
    input.hideCandidates();
    EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
}  // namespace sivo::ibus
