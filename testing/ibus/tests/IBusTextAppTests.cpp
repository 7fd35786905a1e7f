// The text application's timed keys are the IBus road benchmark's clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/ibus/IBusDesktop.h"

namespace sivo::testing {
namespace {

// An engine that answers releases too shows its last preedit again after the next
// key went out; the next key is answered by its own preedit, not by that.
TEST(IBusTextApp, ATimedKeyIsAnsweredByItsOwnPreeditNotARepeatOfTheLast) {
    constexpr int kAnswerMs = 200;
    setenv("SIVO_IBUS_TEXT_APP", SIVO_BINARY_DIR "/testing/ibus/ibus-text-app", 1);
    setenv("SIVO_FLOOR_ANSWER_MS", std::to_string(kAnswerMs).c_str(), 1);
    IBusDesktop d({SIVO_BINARY_DIR "/testing/ibus/floor.xml"});
    unsetenv("SIVO_FLOOR_ANSWER_MS");
    ASSERT_EQ(d.failure(), "");
    ASSERT_TRUE(d.selectEngine("floor"));
    ASSERT_TRUE(d.startApp());
    ASSERT_TRUE(d.waitForEngine());
    for (const std::string letter : {"n", "i", "h"}) {
        const std::string reply = d.ask("timed preedit " + letter);
        ASSERT_EQ(reply.rfind("timed preedit ", 0), 0u) << reply;
        EXPECT_GE(std::atol(reply.c_str() + 14), kAnswerMs * 1000L) << letter << " was answered before its preedit came";
    }
    EXPECT_EQ(d.waitFor([&] { return d.preedit(); }, "nih"), "nih");
}

}  // namespace
}  // namespace sivo::testing
