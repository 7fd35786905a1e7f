#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "platform/base/Dates.h"

using namespace std::chrono;
using sivo::SystemTime;
namespace dates = sivo::dates;

namespace {

// Runs a test in a fixed local time zone and puts the old one back.
class DatesTest : public ::testing::Test {
protected:
    void useZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
    }
    void TearDown() override {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        sivo::Clock::setCurrent(nullptr);
    }

    std::optional<std::string> previous_;
};

// 2026-12-12T17:46:53.042Z
const SystemTime kWinter = sys_days{year{2026} / 12 / 12} + hours{17} + minutes{46} + seconds{53} + milliseconds{42};
// 2026-07-01T03:04:05Z
const SystemTime kSummer = sys_days{year{2026} / 7 / 1} + hours{3} + minutes{4} + seconds{5};

}  // namespace

TEST_F(DatesTest, FormatsLocalPatternsInTheZoneOfTZ) {
    struct Case {
        const char* zone;
        SystemTime time;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"Asia/Shanghai", kWinter, "MM-dd HH:mm:ss.SSS", "12-13 01:46:53.042"},
        {"Asia/Shanghai", kWinter, "yyyy-MM-dd HH:mm:ss", "2026-12-13 01:46:53"},
        {"Asia/Shanghai", kWinter, "yyyy-MM-dd HHmmss", "2026-12-13 014653"},
        {"Asia/Shanghai", kWinter, "M月d日 HH:mm", "12月13日 01:46"},
        {"Asia/Shanghai", kSummer, "yyyy年M月d日 HH:mm", "2026年7月1日 11:04"},
        {"America/New_York", kWinter, "yyyy-MM-dd HH:mm", "2026-12-12 12:46"},  // EST
        {"America/New_York", kSummer, "yyyy-MM-dd HH:mm", "2026-06-30 23:04"},  // EDT
        {"UTC", kWinter, "HH:mm", "17:46"},
    };
    for (const auto& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(dates::formatLocal(c.time, c.pattern), c.expected) << c.zone << " " << c.pattern;
    }
    useZone("Asia/Shanghai");
    EXPECT_EQ(dates::formatUTC(kWinter, "yyyy-MM-dd HH:mm:ss.SSS"), "2026-12-12 17:46:53.042");
}

TEST_F(DatesTest, ParsesLocalPatternsStrictly) {
    useZone("Asia/Shanghai");
    EXPECT_EQ(dates::parseLocal("2026-12-13 01:46:53", "yyyy-MM-dd HH:mm:ss"), floor<seconds>(kWinter));
    useZone("America/New_York");
    EXPECT_EQ(dates::parseLocal("2026-06-30 23:04:05", "yyyy-MM-dd HH:mm:ss"), kSummer);
    for (const char* bad :
         {"", "2026-12-13", "2026-12-13 01:46:53 extra", "2026-13-01 00:00:00", "2026-02-30 00:00:00", "yesterday"}) {
        EXPECT_EQ(dates::parseLocal(bad, "yyyy-MM-dd HH:mm:ss"), std::nullopt) << bad;
    }
    EXPECT_EQ(dates::parseUTC("2026-12-12 17:46:53", "yyyy-MM-dd HH:mm:ss"), floor<seconds>(kWinter));
}

TEST_F(DatesTest, Iso8601WritesWholeSecondsAndRefusesFractions) {
    useZone("Asia/Shanghai");  // no effect: always UTC
    EXPECT_EQ(dates::iso8601(kWinter), "2026-12-12T17:46:53Z");
    EXPECT_EQ(dates::iso8601(SystemTime{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(dates::iso8601(SystemTime{} - milliseconds{1}), "1969-12-31T23:59:59Z");

    struct Case {
        const char* text;
        std::optional<SystemTime> expected;
    };
    const Case cases[] = {
        {"2026-12-12T17:46:53Z", floor<seconds>(kWinter)},
        {"2026-12-13T01:46:53+08:00", floor<seconds>(kWinter)},
        {"2026-12-12T12:46:53-05:00", floor<seconds>(kWinter)},
        {"2024-02-29T00:00:00Z", sys_days{year{2024} / 2 / 29}},
        {"2026-12-12T17:46:53.042Z", std::nullopt},
        {"2026-12-12T17:46:53.0Z", std::nullopt},
        {"2026-12-12T17:46:53", std::nullopt},
        {"2026-12-12 17:46:53Z", std::nullopt},
        {"2026-12-12t17:46:53z", std::nullopt},
        {"2026-12-12T17:46:53+0800", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2026-12-12T24:00:00Z", std::nullopt},
        {"2026-12-12T17:60:00Z", std::nullopt},
        {"2026-12-12T17:46:60Z", std::nullopt},
        {"+026-12-12T17:46:53Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},  // past what the clock's ticks can hold
        {"0000-01-01T00:00:00+01:00", std::nullopt},
        {"2026-12-12T17:46:53Z ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dates::parseISO8601(c.text), c.expected) << c.text;
}

TEST_F(DatesTest, SecondsSince1970RefusesWhatCannotBeATime) {
    EXPECT_DOUBLE_EQ(dates::secondsSince1970(SystemTime{} + milliseconds{1500}), 1.5);
    EXPECT_EQ(dates::fromSecondsSince1970(1.5), SystemTime{} + milliseconds{1500});
    EXPECT_EQ(dates::fromSecondsSince1970(-86400.0), SystemTime{} - hours{24});
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       1e300, -1e19}) {
        EXPECT_EQ(dates::fromSecondsSince1970(bad), std::nullopt) << bad;
    }
}

TEST_F(DatesTest, ClockCanBeFixedAndRestored) {
    const sivo::Clock& clock = sivo::Clock::current();
    auto fixed = std::make_shared<sivo::FixedClock>(kWinter);
    sivo::Clock::setCurrent(fixed);
    EXPECT_EQ(clock.now(), kWinter);  // a reference taken earlier follows the installed clock
    fixed->advance(milliseconds{250});
    EXPECT_EQ(sivo::Clock::current().now(), kWinter + milliseconds{250});
    sivo::Clock::setCurrent(nullptr);
    auto now = sivo::Clock::current().now();
    EXPECT_LT(abs(now - system_clock::now()), seconds{5});
}
