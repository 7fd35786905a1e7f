#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app/LocalZone.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// A system's zone files and its /etc, in a folder of their own.
class LocalZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* zone : {"Asia/Shanghai", "Etc/UTC", "posix/Europe/Berlin"})
            testing::writeFile(zoneinfo() / zone, "TZif");
        testing::makeFolders(etc());
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
    }
    void TearDown() override {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
    }
    fs::path zoneinfo() const { return root_.path() / "usr/share/zoneinfo"; }
    fs::path etc() const { return root_.path() / "etc"; }
    fs::path localtime() const { return etc() / "localtime"; }

    testing::TempFolder root_;
    std::optional<std::string> previous_;
};

TEST_F(LocalZoneTest, NamesTheZoneALinkPointsAtUnderZoneinfo) {
    struct Case {
        const char* target;  // "" for a copied file; relative targets are from /etc
        std::optional<std::string> zone;
    };
    const std::string absolute = (root_.path() / "usr/share/zoneinfo").string();
    const Case cases[] = {
        {"ABS/Asia/Shanghai", "Asia/Shanghai"},
        {"../usr/share/zoneinfo/Etc/UTC", "Etc/UTC"},
        {"../usr/share/zoneinfo/./Asia/../Asia/Shanghai", "Asia/Shanghai"},
        {"ABS/posix/Europe/Berlin", "posix/Europe/Berlin"},
        {"ABS/Asia/Tokyo", std::nullopt},            // no such zone file
        {"ABS/Asia", std::nullopt},                  // a folder, not a zone
        {"ABS/../../../etc/passwd", std::nullopt},   // outside the zones
        {"/somewhere/else/UTC", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove(localtime());
        std::string target = c.target;
        if (target.rfind("ABS", 0) == 0) target = absolute + target.substr(3);
        if (target.empty())
            testing::writeFile(localtime(), "TZif");
        else
            fs::create_symlink(target, localtime());
        EXPECT_EQ(linkedZoneName(localtime(), zoneinfo()), c.zone) << c.target;
    }
}

TEST_F(LocalZoneTest, SetsTZOnlyWhenUnset) {
    fs::create_symlink("../usr/share/zoneinfo/Asia/Shanghai", localtime());
    ::unsetenv("TZ");
    nameLocalZone(localtime(), zoneinfo());
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");

    // Whoever started us chose the zone; it stays, even an empty one (UTC to glibc).
    for (const char* chosen : {"Europe/Paris", ""}) {
        ::setenv("TZ", chosen, 1);
        nameLocalZone(localtime(), zoneinfo());
        EXPECT_STREQ(std::getenv("TZ"), chosen);
    }

    // A copied zone file names nothing: TZ stays unset and glibc reads the copy.
    fs::remove(localtime());
    testing::writeFile(localtime(), "TZif");
    ::unsetenv("TZ");
    nameLocalZone(localtime(), zoneinfo());
    EXPECT_EQ(std::getenv("TZ"), nullptr);
}

}  // namespace
}  // namespace sivo
