#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/prefs/DebugTrace.h"
#include "platform/base/Dates.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// A temporary home with a fixed clock at 3 March, 14:05:09.120 Shanghai time; the
// stamp must come out in that local zone.
class DebugTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sivo-trace-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("TZ", "Asia/Shanghai", 1);
        auto time = dates::parseISO8601("2026-03-03T06:05:09Z");
        ASSERT_TRUE(time.has_value());
        Clock::setCurrent(std::make_shared<FixedClock>(*time + std::chrono::milliseconds(120)));
    }
    void TearDown() override {
        Clock::setCurrent(nullptr);
        fs::remove_all(root_);
    }

    fs::path file() const { return root_ / "debug.log"; }

    fs::path root_;
};

constexpr const char* kStamp = "03-03 14:05:09.120 ";

TEST_F(DebugTraceTest, EachLineIsTheLocalStampASpaceAndTheMessage) {
    DebugTrace::log("voice start", file());
    DebugTrace::log("a\nb", file());  // written unchanged, spanning two lines
    DebugTrace::log("", file());
    EXPECT_EQ(readFile(file()), std::string(kStamp) + "voice start\n" + kStamp + "a\nb\n" + kStamp + "\n");
}

TEST_F(DebugTraceTest, AFileGrownPastTwoMebibytesIsStartedAfresh) {
    struct Case {
        std::uintmax_t size;
        bool kept;
    };
    for (auto [size, kept] : {Case{DebugTrace::kSizeLimit - 1, true}, Case{DebugTrace::kSizeLimit, true},
                              Case{DebugTrace::kSizeLimit + 1, false}, Case{DebugTrace::kSizeLimit + 4096, false}}) {
        SCOPED_TRACE(size);
        const std::string old(size, 'x');
        {
            std::ofstream out(file(), std::ios::binary | std::ios::trunc);
            out << old;
        }
        DebugTrace::log("S1 toggle", file());
        const std::string line = std::string(kStamp) + "S1 toggle\n";
        EXPECT_EQ(readFile(file()), kept ? old + line : line);
    }
}

TEST_F(DebugTraceTest, WithoutTheDataFolderNothingIsCreated) {
    const fs::path missing = root_ / "Library" / "Sivo" / "debug.log";
    DebugTrace::log("dropped", missing);
    EXPECT_FALSE(fs::exists(root_ / "Library"));

    // The default location is the data folder under home; it is fixed at first use.
    ::setenv("HOME", root_.c_str(), 1);
    ASSERT_EQ(DebugTrace::url(), missing);
    DebugTrace::log("dropped too");
    EXPECT_FALSE(fs::exists(root_ / "Library"));

    fs::create_directories(missing.parent_path());
    DebugTrace::log("kept");
    EXPECT_EQ(readFile(missing), std::string(kStamp) + "kept\n");
}

}  // namespace
}  // namespace sivo
