#include <gtest/gtest.h>

#include <vector>

#include "core/keys/DetachedFinalRouting.h"

namespace sivo {
namespace {

using R = DetachedFinalRouting;

TEST(DetachedFinalRouting, ResolvesEveryCombination) {
    struct Case {
        bool focused;
        bool composing;
        R::EditableProbe probe;
        bool caret;
        R::Destination expected;
    };
    const auto insert = R::Destination::insert;
    const auto clip = R::Destination::clipboard;
    std::vector<Case> cases;
    for (auto probe : {R::EditableProbe::editable, R::EditableProbe::notEditable, R::EditableProbe::unavailable}) {
        for (bool caret : {false, true}) {
            cases.push_back({false, false, probe, caret, clip});  // no focused client
            cases.push_back({true, true, probe, caret, clip});    // composing, even when editable
        }
    }
    cases.push_back({true, false, R::EditableProbe::editable, false, insert});
    cases.push_back({true, false, R::EditableProbe::editable, true, insert});
    cases.push_back({true, false, R::EditableProbe::notEditable, true, clip});
    cases.push_back({true, false, R::EditableProbe::notEditable, false, clip});
    cases.push_back({true, false, R::EditableProbe::unavailable, true, insert});
    cases.push_back({true, false, R::EditableProbe::unavailable, false, clip});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        EXPECT_EQ(R::resolve(c.focused, c.composing, c.probe, c.caret), c.expected);
    }
}

}  // namespace
}  // namespace sivo
