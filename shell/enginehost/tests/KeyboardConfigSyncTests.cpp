#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/engineconfig/KeyboardPreferences.h"
#include "core/prefs/BindableFunction.h"
#include "platform/base/SystemLog.h"
#include "shell/enginehost/KeyboardConfigSync.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

const std::string kExampleDefaultCustom =
    "# Sivo 维护的 rime 全局补丁（make seed-rime / 「键盘」设置维护）\n"
    "patch:\n"
    "  # >>> Sivo 候选（由「键入」设置生成，手改会被覆盖）\n"
    "  menu/page_size: 6\n"
    "  # <<< Sivo 候选\n"
    "  # >>> Sivo 键位（由「键盘」设置生成，手改会被覆盖）\n"
    "  ascii_composer/good_old_caps_lock: true\n"
    "  ascii_composer/switch_key/Caps_Lock: noop\n"
    "  ascii_composer/switch_key/Shift_L: commit_code\n"
    "  ascii_composer/switch_key/Shift_R: noop\n"
    "  ascii_composer/switch_key/Control_L: noop\n"
    "  ascii_composer/switch_key/Control_R: noop\n"
    "  # <<< Sivo 键位\n";

const std::string kTipsBlock =
    "  # >>> Sivo 提示键（表情上屏键改绑，手改会被覆盖）\n"
    "  key_binder/tips_key: \"grave\"\n"
    "  # <<< Sivo 提示键\n";
const std::string kSlashBlock =
    "  # >>> Sivo 斜杠归标点（/ 移出始码，单击直接上屏，见 patch-rime-data）\n"
    "  speller/initials: zyxwvutsrqponmlkjihgfedcba\n"
    "  # <<< Sivo 斜杠归标点\n";
const std::string kFuzzyBegin = "  # >>> Sivo 模糊音（由「键入」设置生成，手改会被覆盖）\n";
const std::string kFuzzyEnd = "  # <<< Sivo 模糊音\n";
const std::string kSeedAlgebraEntries =
    "      - wanxiang_algebra:/spelling_correction\n"
    "      - wanxiang_algebra:/key_correction\n"
    "      - wanxiang_algebra:/abbreviation\n";

// A temporary home (HOME points at it), its preferences and the system log.
class KeyboardConfigSyncTest : public ::testing::Test {
protected:
    fs::path home;
    fs::path rime;
    std::vector<std::string> log;
    std::string previousHome;
    std::optional<PreferencesStore> store;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sivo-keyboard-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        home = pattern;
        if (const char* value = std::getenv("HOME")) previousHome = value;
        ::setenv("HOME", home.c_str(), 1);
        rime = home / "Library" / "Sivo" / "Rime";
        store.emplace();
        SystemLog::setSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        SystemLog::setSink(nullptr);
        ::setenv("HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    bool sync() { return KeyboardConfigSync::sync(rime, *store); }
    void put(std::string_view key, std::string_view value) { ASSERT_TRUE(store->set(key, value)); }

    // The scheme files as the seed ships them.
    void seedSchemeFiles() {
        const fs::path seed = fs::path(SIVO_SOURCE_DIR) / "resources" / "RimeSeed";
        testing::makeFolders(rime);
        fs::copy_file(seed / "wanxiang.schema.yaml", rime / "wanxiang.schema.yaml");
        fs::copy_file(seed / "wanxiang.custom.yaml", rime / "wanxiang.custom.yaml");
    }
    std::string defaultCustom() const { return readFile(rime / "default.custom.yaml"); }
    std::string wanxiangCustom() const { return readFile(rime / "wanxiang.custom.yaml"); }
};

TEST_F(KeyboardConfigSyncTest, FreshDataFolderGetsTheDefaultPatchOnce) {
    EXPECT_TRUE(sync());
    EXPECT_EQ(defaultCustom(), kExampleDefaultCustom);
    EXPECT_FALSE(fs::exists(rime / "wanxiang.custom.yaml")) << "the scheme's patch file is never created";
    EXPECT_FALSE(store->string(KeyboardPreferences::fuzzyPinyinKey));

    EXPECT_FALSE(sync()) << "nothing changed";
    EXPECT_EQ(defaultCustom(), kExampleDefaultCustom);
    EXPECT_TRUE(log.empty());
}

TEST_F(KeyboardConfigSyncTest, UserPatchesInTheDefaultFileStay) {
    writeFile(rime / "default.custom.yaml",
              "# 我的补丁\npatch:\n  menu/page_size: 9\n  ascii_composer/switch_key/Shift_R: commit_text\n"
              "  switcher/hotkeys:\n    - F4\n");
    put(KeyboardPreferences::candidatePageSizeKey, "4");
    EXPECT_TRUE(sync());
    EXPECT_EQ(defaultCustom(),
              "# 我的补丁\npatch:\n"
              "  # >>> Sivo 候选（由「键入」设置生成，手改会被覆盖）\n  menu/page_size: 4\n  # <<< Sivo 候选\n" +
                  kExampleDefaultCustom.substr(kExampleDefaultCustom.find("  # >>> Sivo 键位")) +
                  "  switcher/hotkeys:\n    - F4\n");
    EXPECT_FALSE(sync());
}

TEST_F(KeyboardConfigSyncTest, CrLfDefaultFileKeepsOnePatchLine) {
    writeFile(rime / "default.custom.yaml", "patch:\r\n  switcher/hotkeys:\r\n    - F4\r\n");
    EXPECT_TRUE(sync());
    std::string text = defaultCustom();
    EXPECT_EQ(text.find("patch:"), text.rfind("patch:")) << text;
    EXPECT_TRUE(text.ends_with("  # <<< Sivo 键位\r\n  switcher/hotkeys:\r\n    - F4\r\n")) << text;
    EXPECT_FALSE(sync());
}

TEST_F(KeyboardConfigSyncTest, SchemeFileGetsTipsAndSlashBlocks) {
    seedSchemeFiles();
    const std::string header = wanxiangCustom().substr(0, wanxiangCustom().find('\n') + 1);
    EXPECT_TRUE(sync());
    EXPECT_EQ(wanxiangCustom(), header + "patch:\n" + kTipsBlock + kSlashBlock);
    EXPECT_FALSE(sync());

    // only the scheme file changes: still reported
    writeFile(rime / "wanxiang.custom.yaml", header + "patch:\n  menu/page_size: 8\n  key_binder/tips_key: period\n");
    EXPECT_TRUE(sync());
    EXPECT_EQ(wanxiangCustom(), header + "patch:\n" + kTipsBlock + kSlashBlock) << "page-size override stripped";

    // only the page size changes: the default file is rewritten
    put(KeyboardPreferences::candidatePageSizeKey, "7");
    EXPECT_TRUE(sync());
    EXPECT_NE(defaultCustom().find("  menu/page_size: 7\n"), std::string::npos);
    EXPECT_FALSE(sync());
}

TEST_F(KeyboardConfigSyncTest, FuzzySelectionBecomesABlockCarryingTheSchemeAlgebra) {
    seedSchemeFiles();
    put(KeyboardPreferences::fuzzyPinyinKey, "z-zh");
    EXPECT_TRUE(sync());
    const std::string header = wanxiangCustom().substr(0, wanxiangCustom().find('\n') + 1);
    const std::string fuzzyBlock = kFuzzyBegin + "  speller/algebra:\n    __patch:\n      - __append:\n" +
                                   "          - derive/^z([^h]*)/zh$1\n          - derive/^zh/z\n" +
                                   kSeedAlgebraEntries + kFuzzyEnd;
    EXPECT_EQ(wanxiangCustom(), header + "patch:\n" + fuzzyBlock + kTipsBlock + kSlashBlock);
    EXPECT_FALSE(sync());

    // clearing every pair keeps the carried entries
    put(KeyboardPreferences::fuzzyPinyinKey, "");
    EXPECT_TRUE(sync());
    EXPECT_EQ(wanxiangCustom(), header + "patch:\n" + kFuzzyBegin + "  speller/algebra:\n    __patch:\n" +
                                    kSeedAlgebraEntries + kFuzzyEnd + kTipsBlock + kSlashBlock);
}

TEST_F(KeyboardConfigSyncTest, SchemeFuzzyRulesSeedThePreferenceOnce) {
    seedSchemeFiles();
    writeFile(rime / "wanxiang.custom.yaml",
              "patch:\n  speller/algebra:\n    __patch:\n      - wanxiang_algebra:/abbreviation\n      - 模糊音\n");
    EXPECT_TRUE(sync());
    EXPECT_EQ(store->string(KeyboardPreferences::fuzzyPinyinKey), "z-zh,c-ch,s-sh,n-l,l-r,r-y,f-h,g-k,en-eng,in-ing");
    std::string text = wanxiangCustom();
    EXPECT_EQ(text.find("- 模糊音\n"), std::string::npos) << "the scheme's entry is dropped";
    EXPECT_NE(text.find("          - derive/(ī|í|ǐ|ì|i)n(.*)$/$1ng$2\n      - wanxiang_algebra:/abbreviation\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(sync());

    // the user clears every pair: never seeded again
    put(KeyboardPreferences::fuzzyPinyinKey, "");
    EXPECT_TRUE(sync());
    EXPECT_EQ(store->string(KeyboardPreferences::fuzzyPinyinKey), "");
    EXPECT_EQ(wanxiangCustom().find("__append"), std::string::npos);
    EXPECT_FALSE(sync());
}

TEST_F(KeyboardConfigSyncTest, WithoutTheSchemeFileOnlyTheDefaultFileCounts) {
    writeFile(rime / "wanxiang.schema.yaml", "speller:\n  initials: ab/\n");
    put(KeyboardPreferences::fuzzyPinyinKey, "z-zh");
    EXPECT_TRUE(sync());
    EXPECT_FALSE(sync());
    EXPECT_FALSE(fs::exists(rime / "wanxiang.custom.yaml"));
}

TEST_F(KeyboardConfigSyncTest, WithoutTheSchemaTheSlashBlockStaysAsItWas) {
    seedSchemeFiles();
    EXPECT_TRUE(sync());
    const std::string synced = wanxiangCustom();
    fs::remove(rime / "wanxiang.schema.yaml");
    EXPECT_FALSE(sync());
    EXPECT_EQ(wanxiangCustom(), synced);
}

TEST_F(KeyboardConfigSyncTest, DefaultFileThatIsNotUtf8IsLeftAlone) {
    const std::string latin1 = "patch:\n  menu/page_size: 5 # caf\xe9\n";
    writeFile(rime / "default.custom.yaml", latin1);
    EXPECT_FALSE(sync());
    EXPECT_EQ(defaultCustom(), latin1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Sivo: default.custom.yaml")) << log[0];

    // the scheme file is still visited
    seedSchemeFiles();
    EXPECT_TRUE(sync());
    EXPECT_EQ(defaultCustom(), latin1);
}

TEST_F(KeyboardConfigSyncTest, UnreadableDefaultFileIsLeftAlone) {
    testing::makeFolders(rime / "default.custom.yaml");
    EXPECT_FALSE(sync());
    EXPECT_FALSE(sync());
    EXPECT_TRUE(fs::is_directory(rime / "default.custom.yaml"));
    EXPECT_EQ(log, std::vector<std::string>{"Sivo: 未读取 " + (rime / "default.custom.yaml").string() + "（是文件夹）"})
        << "logged once";
}

TEST_F(KeyboardConfigSyncTest, WriteFailuresAreLogged) {
    seedSchemeFiles();
    const std::string scheme = wanxiangCustom();
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 8;  // every write past a few bytes fails, for root as for anyone
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool written = sync();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(rime / "default.custom.yaml"));
    EXPECT_EQ(wanxiangCustom(), scheme);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].starts_with("Sivo: default.custom.yaml 托管区块写入失败: ")) << log[0];
    EXPECT_TRUE(log[1].starts_with("Sivo: wanxiang.custom.yaml 托管区块写入失败: ")) << log[1];
}

}  // namespace
}  // namespace sivo
