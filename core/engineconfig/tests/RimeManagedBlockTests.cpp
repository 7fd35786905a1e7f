#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engineconfig/RimeManagedBlock.h"

namespace sivo {
namespace {

using Lines = std::vector<std::string>;

const std::string kBegin = "  # >>> B";
const std::string kEnd = "  # <<< B";
const std::string kHeader = "# header";
const Lines kBlock{kBegin, "  owned/key: 1", kEnd};
const Lines kOwned{"owned/"};

std::string merge(std::string_view text, const Lines& block = kBlock) {
    return RimeManagedBlock::merge(block, text, kBegin, kEnd, kOwned, kHeader);
}

std::string joined(const Lines& lines, const char* end = "\n") {
    std::string out;
    for (const auto& line : lines) out += line + end;
    return out;
}

TEST(RimeManagedBlockMerge, Cases) {
    const std::string block = joined(kBlock);
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"new file", "", "# header\npatch:\n" + block},
        {"blank lines only", "\n  \n\t\n", "# header\npatch:\n" + block},
        {"block goes right under patch:", "# mine\npatch:\n  other: 1\n", "# mine\npatch:\n" + block + "  other: 1\n"},
        {"patch: with spaces around", "  patch:  \n  other: 1", "  patch:  \n" + block + "  other: 1\n"},
        // A second top-level patch: would make the engine drop the first one's keys.
        {"patch: followed by a comment", "patch: # c\n  other: 1\n", "patch: # c\n" + block + "  other: 1\n"},
        {"patch:# is a different key", "patch:#c\n", "patch:#c\npatch:\n" + block},
        {"patch: with a value is not the patch line", "patch: {}\n", "patch: {}\npatch:\n" + block},
        {"content without patch:", "a: 1\n\n", "a: 1\npatch:\n" + block},
        {"existing block is replaced",
         "patch:\n" + joined({kBegin, "  owned/key: 9", "  stray: 2", kEnd}) + "  other: 1\n",
         "patch:\n" + block + "  other: 1\n"},
        {"owned keys outside the block go, at any indent", "patch:\n  owned/key: 5\n    owned/deep: 6\n  other: 1\n",
         "patch:\n" + block + "  other: 1\n"},
        {"every old run goes", "patch:\n" + block + "  a: 1\n" + block + "  b: 2\n",
         "patch:\n" + block + "  a: 1\n  b: 2\n"},
        {"stray end marker goes", "patch:\n  a: 1\n" + kEnd + "\n  b: 2\n", "patch:\n" + block + "  a: 1\n  b: 2\n"},
        // The end marker was deleted by hand: only the orphan marker and owned
        // keys go; the user's lines after it stay.
        {"orphan begin marker", "patch:\n" + kBegin + "\n  owned/key: 3\n  mine: 1\n  also/mine: 2\n",
         "patch:\n" + block + "  mine: 1\n  also/mine: 2\n"},
        {"orphan begin marker after a whole block", "patch:\n" + block + "  a: 1\n" + kBegin + "\n  b: 2\n",
         "patch:\n" + block + "  a: 1\n  b: 2\n"},
        {"marker with other indentation is an ordinary comment",
         "patch:\n# >>> B\n  owned/key: 3\n  kept: 1\n# <<< B\n", "patch:\n" + block + "# >>> B\n  kept: 1\n# <<< B\n"},
        {"trailing empty lines dropped", "patch:\n  a: 1\n\n\n\n", "patch:\n" + block + "  a: 1\n"},
        {"a last line of spaces stays", "patch:\n  a: 1\n  \n\n", "patch:\n" + block + "  a: 1\n  \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string merged = merge(c.text);
        EXPECT_EQ(merged, c.expected);
        EXPECT_EQ(merge(merged), merged) << "merging twice is merging once";
    }
}

TEST(RimeManagedBlockMerge, SeveralBlocksKeepTheirOrderOnRepeat) {
    const Lines other{"  # >>> C", "  c/key: 1", "  # <<< C"};
    auto mergeBoth = [&](std::string text) {
        text = merge(text);
        return RimeManagedBlock::merge(other, text, "  # >>> C", "  # <<< C", {"c/"}, kHeader);
    };
    std::string once = mergeBoth("patch:\n  user: 1\n");
    EXPECT_EQ(once, "patch:\n" + joined(other) + joined(kBlock) + "  user: 1\n") << "the last merged block is first";
    EXPECT_EQ(mergeBoth(once), once);
}

TEST(RimeManagedBlockMerge, CrLfFilesKeepOnePatchLine) {
    // Comparing lines with their CR would miss "patch:" and the markers, append a
    // second top-level patch: and the engine would keep only that one.
    const std::string text = "# mine\r\npatch:\r\n  user/key: 1\r\n  owned/key: 4\r\n";
    std::string merged = merge(text);
    EXPECT_EQ(merged, "# mine\r\npatch:\r\n" + joined(kBlock, "\r\n") + "  user/key: 1\r\n");
    EXPECT_EQ(merge(merged), merged);

    const std::string fresh = "\r\n\r\n";
    EXPECT_EQ(merge(fresh), "# header\r\npatch:\r\n" + joined(kBlock, "\r\n"));

    // an existing block written with CR LF line ends is recognised and replaced
    const std::string withBlock = "patch:\r\n" + joined({kBegin, "  owned/key: 9", kEnd}, "\r\n") + "  a: 1\r\n";
    EXPECT_EQ(merge(withBlock), "patch:\r\n" + joined(kBlock, "\r\n") + "  a: 1\r\n");
}

TEST(RimeManagedBlockStrip, DropsOwnedLinesOnly) {
    EXPECT_EQ(RimeManagedBlock::strippingOwnedKeys("patch:\n  menu/page_size: 5\n  menu/page_size_x: 1\n  a: 1\n",
                                                   {"menu/page_size"}),
              "patch:\n  a: 1\n");
    EXPECT_EQ(RimeManagedBlock::strippingOwnedKeys("patch:\n  a: 1\n", {"menu/page_size"}), "patch:\n  a: 1\n");
    EXPECT_EQ(RimeManagedBlock::strippingOwnedKeys("patch:\n  a: 1", {"menu/page_size"}), "patch:\n  a: 1");
    EXPECT_EQ(RimeManagedBlock::strippingOwnedKeys("a: 1\r\n  menu/page_size: 5\r\nb: 2\r\n", {"menu/page_size"}),
              "a: 1\r\nb: 2\r\n");
}

TEST(RimeManagedBlockMapping, FindsTheMappingWithItsNestedLines) {
    const std::string text =
        "speller:\n"
        "  alphabet: abc\n"
        "  algebra:\n"
        "\n"
        "    # inside\n"
        "    - rule/a/\n"
        "  # trailing comment\n"
        "\n"
        "  delimiter: \" \"\n"
        "translator:\n";
    EXPECT_EQ(RimeManagedBlock::mappingBlock("algebra", text),
              (Lines{"  algebra:", "", "    # inside", "    - rule/a/"}));
    EXPECT_EQ(RimeManagedBlock::mappingBlock("speller", text)->size(), 9u);
    EXPECT_EQ(RimeManagedBlock::mappingBlock("translator", text), (Lines{"translator:"})) << "key at the end";
    EXPECT_FALSE(RimeManagedBlock::mappingBlock("alphabet", text)) << "a key line with a value";
    EXPECT_FALSE(RimeManagedBlock::mappingBlock("missing", text));
    EXPECT_FALSE(RimeManagedBlock::mappingBlock("a", "a: # c\n  b: 1\n")) << "a key line with a comment";
    EXPECT_EQ(RimeManagedBlock::mappingBlock("a", "a:\r\n  b: 1\r\nc: 2\r\n"), (Lines{"a:", "  b: 1"}));

    EXPECT_EQ(RimeManagedBlock::removingMappingBlock("algebra", text),
              "speller:\n  alphabet: abc\n  # trailing comment\n\n  delimiter: \" \"\ntranslator:\n");
    EXPECT_EQ(RimeManagedBlock::removingMappingBlock("missing", text), text);
}

}  // namespace
}  // namespace sivo
