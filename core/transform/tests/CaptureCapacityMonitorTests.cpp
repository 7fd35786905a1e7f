#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/transform/AudioUploadBudget.h"
#include "core/transform/CaptureCapacityMonitor.h"

namespace sivo {
namespace {

using Signal = CaptureCapacityMonitor::Signal;

TEST(AudioUploadBudget, LimitsFollowFromTheBase64Limit) {
    EXPECT_EQ(AudioUploadBudget::base64ByteLimit, 10'485'760);
    EXPECT_EQ(AudioUploadBudget::wavByteLimit, 7'864'320);
    EXPECT_EQ(AudioUploadBudget::pcmByteLimit, 7'864'276);
    EXPECT_EQ(AudioFormat::pcm16kMono.bytesPerSecond(), 32000);

    EXPECT_EQ(AudioUploadBudget::captureSeconds(AudioFormat::pcm16kMono), 245.758625);
    EXPECT_DOUBLE_EQ(*AudioUploadBudget::captureSeconds({48000, 2}), 7'864'276.0 / 192000.0);
    EXPECT_NEAR(*AudioUploadBudget::captureSeconds({48000, 2}), 40.96, 0.001);
    // No seconds for a format without a byte rate, nor for one past 64 bits.
    EXPECT_EQ(AudioUploadBudget::captureSeconds({0, 1}), std::nullopt);
    EXPECT_EQ(AudioUploadBudget::captureSeconds({std::numeric_limits<std::int64_t>::max(), 2}), std::nullopt);
    EXPECT_EQ(AudioFormat({std::numeric_limits<std::int64_t>::max() / 2 + 1, 1}).bytesPerSecond(), std::nullopt);
}

TEST(CaptureCapacityMonitor, MarksForVoiceCaptureAndOddRates) {
    struct Case {
        const char* name;
        AudioFormat format;
        double warningLead;
        double safetyLead;
        std::int64_t approaching;
        std::int64_t ceiling;
    };
    const std::vector<Case> cases{
        {"voice capture", AudioFormat::pcm16kMono, 20, 1, 7'192'276, 7'832'276},
        {"no leads", AudioFormat::pcm16kMono, 0, 0, 7'864'276, 7'864'276},
        // Ceiling 7,858,763.5: the warning mark comes from it before rounding.
        {"11025 Hz, quarter-second leads", {11025, 1}, 0.25, 0.25, 7'853'251, 7'858'763},
        {"a warning lead past the ceiling gives a negative mark", AudioFormat::pcm16kMono, 100, 200, -1'735'724,
         1'464'276},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto monitor = CaptureCapacityMonitor::make(c.format, c.warningLead, c.safetyLead);
        ASSERT_TRUE(monitor.ok());
        EXPECT_EQ(monitor->approachingByteCount(), c.approaching);
        EXPECT_EQ(monitor->ceilingByteCount(), c.ceiling);
        EXPECT_FALSE(monitor->warned());
        EXPECT_FALSE(monitor->stopped());
    }
}

TEST(CaptureCapacityMonitor, EachSignalOnceCeilingFirst) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, Signal>> observations;
    };
    const std::vector<Case> cases{
        {"a capture that grows",
         {{0, Signal::ok},
          {7'192'275, Signal::ok},
          {7'192'276, Signal::approachingLimit},
          {7'192'277, Signal::ok},
          {7'832'275, Signal::ok},
          {7'832'276, Signal::reachedLimit},
          {7'832'277, Signal::ok},
          {9'000'000, Signal::ok}}},
        {"one jump past both marks stops, and no warning follows",
         {{8'000'000, Signal::reachedLimit}, {8'000'001, Signal::ok}, {7'500'000, Signal::ok}}},
        {"a count that falls back does not signal again",
         {{7'200'000, Signal::approachingLimit}, {100, Signal::ok}, {7'200'000, Signal::ok}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto monitor = CaptureCapacityMonitor::make(AudioFormat::pcm16kMono, 20, 1);
        ASSERT_TRUE(monitor.ok());
        for (const auto& [count, signal] : c.observations) {
            SCOPED_TRACE(count);
            EXPECT_EQ(monitor->observe(count), signal);
        }
    }

    // Marks at or below zero signal on the first observation.
    auto early = CaptureCapacityMonitor::make(AudioFormat::pcm16kMono, 0, 300);
    ASSERT_TRUE(early.ok());
    EXPECT_EQ(early->observe(0), Signal::reachedLimit);
}

TEST(CaptureCapacityMonitor, RefusesMarksOutsideIntegers) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        AudioFormat format;
        double warningLead;
        double safetyLead;
    };
    const std::vector<Case> cases{
        {"NaN warning lead", AudioFormat::pcm16kMono, nan, 1},
        {"NaN safety lead", AudioFormat::pcm16kMono, 20, nan},
        {"infinite warning lead", AudioFormat::pcm16kMono, inf, 1},
        {"negative infinite safety lead", AudioFormat::pcm16kMono, 20, -inf},
        {"a lead that puts the mark past int64", AudioFormat::pcm16kMono, 1e300, 1},
        {"a safety lead that puts the ceiling below int64", AudioFormat::pcm16kMono, 0, 1e15},
        {"a byte rate past 64 bits", {std::numeric_limits<std::int64_t>::max(), 1}, 20, 1},
        {"no rate, infinite lead: 0 × ∞ is NaN", {0, 1}, inf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto monitor = CaptureCapacityMonitor::make(c.format, c.warningLead, c.safetyLead);
        EXPECT_FALSE(monitor.ok());
    }
    // Just inside the range is fine.
    EXPECT_TRUE(CaptureCapacityMonitor::make(AudioFormat::pcm16kMono, 0, 1e14).ok());
}

}  // namespace
}  // namespace sivo
