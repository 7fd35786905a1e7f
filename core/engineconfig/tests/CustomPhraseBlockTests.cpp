#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engineconfig/CustomPhraseBlock.h"

namespace sivo {
namespace {

using Lines = std::vector<std::string>;

const std::string kBegin(CustomPhraseBlock::beginMarker);
const std::string kEnd(CustomPhraseBlock::endMarker);

std::string region(const Lines& lines) {
    std::string out = kBegin + "\n";
    for (const auto& line : lines) out += line + "\n";
    return out + kEnd + "\n";
}

TEST(CustomPhraseBlockRender, LexiconEntriesWithCodesThenSnippets) {
    EXPECT_EQ(CustomPhraseBlock::beginMarker.size(), 84u);
    EXPECT_EQ(CustomPhraseBlock::endMarker.size(), 20u);

    std::vector<LexiconEntry> lexicon{
        {"万象", "Wan'Xiang", "方案"},
        {"中国", "zhōng guó", ""},  // tone marks: no code, no line
        {"Sivo", "", ""},           // no reading: no line
        {"西安", "xi'an", ""},
    };
    std::vector<SnippetEntry> snippets{{"sjh", "13800138000"}, {"dz", "某地 1 号"}};
    EXPECT_EQ(CustomPhraseBlock::render(lexicon, snippets),
              (Lines{"万象\twanxiang\t50", "西安\txian\t50", "13800138000\tsjh\t50", "某地 1 号\tdz\t50"}));
    EXPECT_TRUE(CustomPhraseBlock::render({}, {}).empty());
}

TEST(CustomPhraseBlockMerge, Cases) {
    const Lines block{"万象\twanxiang\t50"};
    struct Case {
        const char* name;
        Lines block;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"new file", block, "", region(block)},
        {"empty block into empty text stays empty", {}, "", ""},
        {"no region and no block: byte for byte", {}, "用户\tyh\t1\n\n\n", "用户\tyh\t1\n\n\n"},
        {"user lines and trailing blanks", block, "用户\tyh\t1\n\n\n", "用户\tyh\t1\n\n" + region(block)},
        {"file without final line end", block, "用户\tyh\t1", "用户\tyh\t1\n\n" + region(block)},
        {"region between user lines is replaced in place", block, "前\tq\t1\n" + region({"旧\tjiu\t50"}) + "后\th\t1\n",
         "前\tq\t1\n" + region(block) + "后\th\t1\n"},
        {"same region: same text", block, "前\tq\t1\n\n" + region(block), "前\tq\t1\n\n" + region(block)},
        {"empty block removes the region and the blanks left at the end",
         {},
         "前\tq\t1\n\n" + region({"旧\tjiu\t50"}) + "\n",
         "前\tq\t1\n"},
        {"empty block removes a region that was the whole file", {}, region(block), "\n"},
        {"marker with trailing space is not ours", block, kBegin + " \n旧\tjiu\t50\n" + kEnd + "\n",
         kBegin + " \n旧\tjiu\t50\n" + kEnd + "\n\n" + region(block)},
        {"marker with a CR is not ours", block, kBegin + "\r\n" + kEnd + "\r\n",
         kBegin + "\r\n" + kEnd + "\r\n\n" + region(block)},
        // The end marker was deleted by hand: the marker and the generated lines
        // under it go, the user's lines after them stay.
        {"orphan begin marker", block, "前\tq\t1\n" + kBegin + "\n旧\tjiu\t50\n用户\tyh\t1\n# 我的注释\n",
         "前\tq\t1\n" + region(block) + "用户\tyh\t1\n# 我的注释\n"},
        {"orphan begin marker and no block", {}, kBegin + "\n旧\tjiu\t50\n用户\tyh\t1\n", "用户\tyh\t1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string merged = CustomPhraseBlock::merge(c.block, c.text);
        EXPECT_EQ(merged, c.expected);
        EXPECT_EQ(CustomPhraseBlock::merge(c.block, merged), merged) << "merging again changes nothing";
    }
}

}  // namespace
}  // namespace sivo
