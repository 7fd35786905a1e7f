#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/SymbolArt.h"

namespace sivo {
namespace {

TEST(SymbolArt, EveryNamedSymbolDrawsInsideItsBox) {
    const char* names[] = {"chevron.down",
                           "chevron.up",
                           "chevron.left",
                           "chevron.right",
                           "checkmark",
                           "xmark",
                           "mic.fill",
                           "waveform",
                           "waveform.badge.plus",
                           "sparkles",
                           "globe",
                           "exclamationmark.triangle.fill",
                           "keyboard",
                           "character.book.closed",
                           "clock.arrow.circlepath",
                           "gearshape",
                           "doc.on.doc",
                           "plus.circle",
                           "minus.circle",
                           "ellipsis",
                           "doc.text.magnifyingglass",
                           "waveform.slash",
                           "exclamationmark.triangle",
                           "arrow.uturn.backward",
                           "character.book.closed.fill"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RecordingCanvas canvas(Appearance::light);
        ASSERT_TRUE(SymbolArt::draw(canvas, name, Rect(10, 20, 14, 14), Color::black(), 0.1));
        ASSERT_FALSE(canvas.items().empty());
        for (const auto& item : canvas.items()) {
            EXPECT_GE(item.bounds.minX(), 10 - 1e-9);
            EXPECT_GE(item.bounds.minY(), 20 - 1e-9);
            EXPECT_LE(item.bounds.maxX(), 24 + 1e-9);
            EXPECT_LE(item.bounds.maxY(), 34 + 1e-9);
        }
    }
    RecordingCanvas canvas(Appearance::light);
    EXPECT_FALSE(SymbolArt::draw(canvas, "mic", Rect(0, 0, 10, 10), Color::black(), 0.1));
    EXPECT_FALSE(SymbolArt::isKnown("questionmark"));
}

TEST(SymbolArt, FilledSymbolsAreSolidAndTheWarningMarkIsCutOut) {
    CairoCanvas canvas({40, 40}, 1, Appearance::light);
    SymbolArt::draw(canvas, "exclamationmark.triangle.fill", Rect(0, 0, 40, 40), Color::black(), 0.1);
    EXPECT_GT(canvas.pixel(12, 34).a, 0.9);  // the triangle's body
    EXPECT_EQ(canvas.pixel(20, 20).a, 0);    // the bar of the mark is a hole
    EXPECT_EQ(canvas.pixel(20, 31).a, 0);    // and so is its dot

    CairoCanvas mic({40, 40}, 1, Appearance::light);
    SymbolArt::draw(mic, "mic.fill", Rect(0, 0, 40, 40), Color::black(), 0.1);
    EXPECT_GT(mic.pixel(20, 12).a, 0.9);  // the head is filled, not outlined
    EXPECT_EQ(mic.pixel(4, 4).a, 0);

    CairoCanvas badge({50, 50}, 1, Appearance::light);
    SymbolArt::draw(badge, "waveform.badge.plus", Rect(0, 0, 50, 50), Color::black(), 0.1);
    EXPECT_GT(badge.pixel(31, 44).a, 0.9);  // the badge
    EXPECT_EQ(badge.pixel(38, 38).a, 0);    // the middle of its plus is a hole
    EXPECT_EQ(badge.pixel(38, 33).a, 0);    // and so is an arm

    CairoCanvas book({50, 50}, 1, Appearance::light);
    SymbolArt::draw(book, "character.book.closed.fill", Rect(0, 0, 50, 50), Color::black(), 0.1);
    EXPECT_GT(book.pixel(11, 30).a, 0.9);  // the cover left of the crease
    EXPECT_EQ(book.pixel(13, 30).a, 0);    // the crease
    EXPECT_EQ(book.pixel(21, 23).a, 0);    // the square of the character's ring
    EXPECT_GT(book.pixel(24, 23).a, 0.9);  // inside the square
    EXPECT_EQ(book.pixel(28, 23).a, 0);    // the stroke through it
    EXPECT_EQ(book.pixel(28, 13).a, 0);    // and above it
}

}  // namespace
}  // namespace sivo
