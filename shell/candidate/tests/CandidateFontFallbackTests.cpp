#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/graphics/TextLayout.h"
#include "shell/candidate/CandidateFont.h"

namespace sivo {
namespace {

// A process whose fontconfig knows only the Han system font, and a resource bundle
// holding "PlangothicP1-Regular.ttf" (a copy of DejaVu Sans renamed by fontconfig's
// scan rule), so that the bundle's font supplies what the system lacks (Georgian).
// Set up before the process's first font (CTest runs each case in its own process).
class CandidateFontFallback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sivo-fonts-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        const auto bundle = folder_ / "SivoKit_SivoMacShell.bundle";
        std::filesystem::create_directories(bundle);
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   bundle / "PlangothicP1-Regular.ttf");
        const auto config = folder_ / "fonts.conf";
        std::ofstream(config) << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/wqy</dir>
  <cachedir>)" << (folder_ / "cache").string()
                              << R"(</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <match target="scan">
    <test name="file" compare="contains"><string>PlangothicP1-Regular</string></test>
    <edit name="family" mode="assign_replace"><string>PlangothicP1</string></edit>
  </match>
</fontconfig>
)";
        ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
        CandidateFont::setResourceBundle(bundle);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static inline std::filesystem::path folder_;
};

TEST_F(CandidateFontFallback, BundledFontCoversWhatTheSystemFontsLackAfterThem) {
    const std::string georgian = "\xE1\x83\x90";  // U+10D0
    // The system font alone has no glyph for it here.
    EXPECT_GT(TextLayout(georgian, Font::system(17)).missingGlyphs(), 0);

    const Font& font = CandidateFont::font(17);
    EXPECT_TRUE(CandidateFont::registered());
    TextLayout layout("字" + georgian, font);
    EXPECT_EQ(layout.missingGlyphs(), 0);
    const auto runs = layout.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "字");
    EXPECT_EQ(runs[0].family, "WenQuanYi Micro Hei");  // the system's own font keeps precedence
    EXPECT_EQ(runs[1].text, georgian);
    EXPECT_EQ(runs[1].family, "PlangothicP1");
}

}  // namespace
}  // namespace sivo
