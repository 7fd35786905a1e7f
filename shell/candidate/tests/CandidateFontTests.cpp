#include <gtest/gtest.h>

#include "platform/graphics/TextLayout.h"
#include "shell/candidate/CandidateFont.h"

namespace sivo {
namespace {

// The build tree's resource bundle ships no candidate fonts: their absence is silent.
TEST(CandidateFont, CachesOneFontPerExactSizeAndWorksWithoutTheBundledFonts) {
    const Font& a = CandidateFont::font(17);
    EXPECT_EQ(&a, &CandidateFont::font(17));
    EXPECT_NE(&a, &CandidateFont::font(17.0000001));
    EXPECT_EQ(a.size, 17);
    EXPECT_EQ(a.families, (std::vector<std::string>{"sans-serif", "PlangothicP1", "PlangothicP2"}));
    EXPECT_FALSE(CandidateFont::registered());

    TextLayout layout("候选 abc", a);
    EXPECT_GT(layout.size().width, 0);
    EXPECT_EQ(layout.missingGlyphs(), 0);
    EXPECT_EQ(layout.runs().front().family, "WenQuanYi Micro Hei");
}

}  // namespace
}  // namespace sivo
