#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "shell/preview/SettingsPreviewScenes.h"
#include "support/SceneFiles.h"

namespace sivo {
namespace {

// Renders every settings scene into the build folder's "previews/" and checks what
// the account and learn scenes show.
TEST(SettingsPreviewScenes, EverySceneRendersWhatItIsAbout) {
    auto scenes = testing::renderScenes(SettingsPreviewScenes::names(), SettingsPreviewScenes::render);
    ASSERT_EQ(scenes.size(), SettingsPreviewScenes::names().size());
    // A code was asked for 42 s before the scene's two seconds of springs.
    const auto& out = scenes["settings-account-signed-out"];
    for (const char* s : {"登录", "lin@example.com", "重新发送（40s）", "6 位验证码",
                          "验证码已发送至 lin@example.com。", "DeepSeek", "小米 MiMo", "重新部署"})
        EXPECT_TRUE(testing::drawsText(out, s)) << s;
    EXPECT_FALSE(testing::drawsText(out, "退出登录"));
    const auto& in = scenes["settings-account-signed-in"];
    for (const char* s : {"账号", "lin@example.com", "¥1.23", "退出登录"}) EXPECT_TRUE(testing::drawsText(in, s)) << s;
    EXPECT_EQ(testing::ofKind(in, "textField").size(), 0u);
    const auto& learn = scenes["settings-learn"];
    for (const char* s : {"输入习惯", "用户词库", "快捷短语", "Sivo", "产品名", "上海市\\n徐汇区", "保存"})
        EXPECT_TRUE(testing::drawsText(learn, s)) << s;
    EXPECT_EQ(testing::ofKind(learn, "textField").size(), 2u + 2 * 3 + 2 * 2);
    EXPECT_EQ(testing::ofKind(learn, "keyboardShortcut").size(), 1u);
}

}  // namespace
}  // namespace sivo
