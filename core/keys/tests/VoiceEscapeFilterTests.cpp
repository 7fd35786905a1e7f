#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/keys/VoiceEscapeFilter.h"

namespace sivo {
namespace {

enum class Op { began, down, up, ended, reset };

struct Step {
    Op op;
    std::string expected;  // the result's name; "" for operations without one
};

std::string apply(VoiceEscapeFilter& f, Op op) {
    using D = VoiceEscapeFilter::KeyDownAction;
    using U = VoiceEscapeFilter::KeyUpAction;
    switch (op) {
        case Op::began: f.sessionBegan(); return "";
        case Op::reset: f.reset(); return "";
        case Op::down:
            switch (f.keyDown()) {
                case D::swallowAndCancel: return "swallowAndCancel";
                case D::swallow: return "swallow";
                case D::pass: return "pass";
            }
            break;
        case Op::up:
            switch (f.keyUp()) {
                case U::swallow: return "swallow";
                case U::swallowAndTeardown: return "swallowAndTeardown";
                case U::pass: return "pass";
            }
            break;
        case Op::ended:
            return f.sessionEnded() == VoiceEscapeFilter::EndDisposition::teardownNow ? "teardownNow"
                                                                                      : "drainThenTeardown";
    }
    return "?";
}

TEST(VoiceEscapeFilter, Scenarios) {
    const std::vector<std::pair<std::string, std::vector<Step>>> scenarios{
        {"no session: Escape passes", {{Op::down, "pass"}, {Op::up, "pass"}}},
        {"one press cancels once; repeats and release are swallowed; a new press cancels again",
         {{Op::began, ""},
          {Op::down, "swallowAndCancel"},
          {Op::down, "swallow"},
          {Op::down, "swallow"},
          {Op::up, "swallow"},
          {Op::down, "swallowAndCancel"},
          {Op::up, "swallow"}}},
        {"the session ends with Escape held: drain, then teardown on the release",
         {{Op::began, ""},
          {Op::down, "swallowAndCancel"},
          {Op::ended, "drainThenTeardown"},
          {Op::down, "swallow"},
          {Op::up, "swallowAndTeardown"},
          {Op::reset, ""},
          {Op::down, "pass"},
          {Op::up, "pass"}}},
        {"the session ends with Escape up", {{Op::began, ""}, {Op::ended, "teardownNow"}, {Op::down, "pass"}}},
        {"a release whose press came before the session passes", {{Op::began, ""}, {Op::up, "pass"}}},
        {"a new session while the old Escape is held: the release is swallowed, no teardown",
         {{Op::began, ""},
          {Op::down, "swallowAndCancel"},
          {Op::ended, "drainThenTeardown"},
          {Op::began, ""},
          {Op::up, "swallow"},
          {Op::down, "swallowAndCancel"}}},
    };
    for (const auto& [name, steps] : scenarios) {
        SCOPED_TRACE(name);
        VoiceEscapeFilter filter;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(apply(filter, steps[i].op), steps[i].expected);
        }
    }
}

TEST(VoiceEscapeFilter, DrainingIsVisibleAndResetReturnsToIdle) {
    VoiceEscapeFilter filter;
    filter.sessionBegan();
    filter.keyDown();
    filter.sessionEnded();
    EXPECT_TRUE(filter.isDraining());
    filter.reset();
    EXPECT_EQ(filter, VoiceEscapeFilter());
}

}  // namespace
}  // namespace sivo
