#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "shell/app/LocalZone.h"

namespace sivo {
namespace {

class LocalZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
    }
    void TearDown() override {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> previous_;
};

TEST_F(LocalZoneTest, PointsAnUnsetTZAtTheSystemsZoneFileAndKeepsAChosenOne) {
    ::unsetenv("TZ");
    readLocalZoneOnce();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");

    // Whoever started us chose the zone; it stays, even an empty one (UTC to glibc).
    for (const char* chosen : {"Europe/Paris", ""}) {
        ::setenv("TZ", chosen, 1);
        readLocalZoneOnce();
        EXPECT_STREQ(std::getenv("TZ"), chosen);
    }
}

TEST_F(LocalZoneTest, TheNamedFileGivesTheSameLocalTimeAsTheDefault) {
    const std::time_t moments[] = {0, 1'700'000'000, 1'781'000'000};
    for (const std::time_t t : moments) {
        ::unsetenv("TZ");
        ::tzset();
        std::tm bare{};
        ::localtime_r(&t, &bare);
        readLocalZoneOnce();
        ::tzset();
        std::tm named{};
        ::localtime_r(&t, &named);
        EXPECT_EQ(std::mktime(&bare), std::mktime(&named)) << t;
        EXPECT_EQ(bare.tm_hour, named.tm_hour) << t;
        EXPECT_EQ(bare.tm_gmtoff, named.tm_gmtoff) << t;
    }
}

}  // namespace
}  // namespace sivo
