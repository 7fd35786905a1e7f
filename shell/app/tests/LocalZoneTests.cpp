#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "shell/app/LocalZone.h"
#include "testing/doubles/ScopedEnv.h"

namespace sivo {
namespace {

TEST(LocalZone, PointsAnUnsetTZAtTheSystemsZoneFileAndKeepsAChosenOne) {
    testing::ScopedEnv unset("TZ", nullptr);
    readLocalZoneOnce();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");

    // Whoever started us chose the zone; it stays, even an empty one (UTC to glibc).
    for (const char* chosen : {"Europe/Paris", ""}) {
        testing::ScopedEnv set("TZ", chosen);
        readLocalZoneOnce();
        EXPECT_STREQ(std::getenv("TZ"), chosen);
    }
}

TEST(LocalZone, TheNamedFileGivesTheSameLocalTimeAsTheDefault) {
    const std::time_t moments[] = {0, 1'700'000'000, 1'781'000'000};
    for (const std::time_t t : moments) {
        std::tm bare{}, named{};
        {
            testing::ScopedEnv unset("TZ", nullptr);
            ::tzset();
            ::localtime_r(&t, &bare);
            readLocalZoneOnce();
            ::tzset();
            ::localtime_r(&t, &named);
        }
        ::tzset();
        EXPECT_EQ(bare.tm_hour, named.tm_hour) << t;
        EXPECT_EQ(bare.tm_gmtoff, named.tm_gmtoff) << t;
        EXPECT_EQ(bare.tm_isdst, named.tm_isdst) << t;
    }
}

}  // namespace
}  // namespace sivo
