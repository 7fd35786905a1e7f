#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/graphics/DrawingKey.h"

namespace sivo {
namespace {

std::string fixed4(double v) { return DrawingKey("k").fixed(v, 4).str(); }

TEST(DrawingKey, FixedFieldsShareAKeyExactlyWhenTheyRoundAlike) {
    struct Case {
        double a, b;
        bool same;
    };
    const Case cases[] = {
        {12.5, 12.50001, true},             // within the fourth decimal
        {12.5, 12.5001, false},             // a step of it apart
        {-0.00001, 0.00001, true},          // both round to nothing
        {0.1 + 0.2, 0.3, true},             // binary noise of one decimal value
        {1e11, 1e11 + 0.001, false},        // large, still counted in steps
        {1e300, 1e300 * 1.0000001, false},  // past what a whole number holds
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixed4(c.a) == fixed4(c.b), c.same) << c.a << " / " << c.b << ": " << fixed4(c.a);
}

TEST(DrawingKey, ExactFieldsTellEveryNumberApart) {
    const double one = 1, next = std::nextafter(1.0, 2.0);
    EXPECT_NE(DrawingKey("k").exact(one).str(), DrawingKey("k").exact(next).str());
    EXPECT_EQ(DrawingKey("k").exact(0.5).str(), DrawingKey("k").exact(0.5).str());
}

TEST(DrawingKey, FieldsNeverRunTogetherAndOddNumbersStandApart) {
    // Each field has its own separator: 1 then 23 is not 12 then 3.
    EXPECT_NE(DrawingKey("k").number(1).number(23).str(), DrawingKey("k").number(12).number(3).str());
    EXPECT_EQ(DrawingKey("keycap").number(7).bits(255).str(), "keycap|7|ff");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Not a number and the infinities keep keys of their own, apart from any number's.
    EXPECT_NE(fixed4(nan), fixed4(0));
    EXPECT_NE(fixed4(inf), fixed4(-inf));
    EXPECT_NE(fixed4(inf), fixed4(1e11));
}

}  // namespace
}  // namespace sivo
