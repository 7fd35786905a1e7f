#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/learning/Pinyin.h"

namespace sivo {
namespace {

TEST(PinyinTest, Romanize) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"two syllables", "万象", "wanxiang"},
        {"tone marks folded", "北京", "beijing"},
        {"ü folded to u", "绿", "lu"},
        {"extension A ideograph", "\u3400", "qiu"},
        {"empty", "", std::nullopt},
        {"mixed with Latin", "iPhone 手机", std::nullopt},
        {"mixed with a digit", "手机2", std::nullopt},
        {"punctuation", "万象。", std::nullopt},
        {"kana", "ひらがな", std::nullopt},
        {"compatibility ideograph", "\uF900", std::nullopt},
        // An ideograph the transform does not know stays Han; it adds no letters.
        {"untouched ideograph alone", "\U0002A6D6", std::nullopt},
        {"untouched ideograph among known ones", "万\U0002A6D6", "wan"},
        {"invalid UTF-8", "\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pinyin::romanize(c.text), c.expected);
    }
}

TEST(PinyinTest, SafeFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> results(4);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            for (int n = 0; n < 50; ++n) results[i] = Pinyin::romanize("输入法");
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, "shurufa");
}

}  // namespace
}  // namespace sivo
