#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/prefs/PreferencesStore.h"
#include "platform/base/Dates.h"
#include "testing/doubles/ScratchFolder.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using Map = PreferencesStore::Map;

class PreferencesStoreTest : public ::testing::Test {
protected:
    fs::path folder() const { return scratch_.path() / "Library" / "Sivo"; }
    fs::path file() const { return folder() / "preferences.json"; }
    PreferencesStore store() const { return PreferencesStore(file()); }

    void writeFile(const std::string& bytes) {
        fs::create_directories(folder());
        ScratchFolder::write(file(), bytes);
    }
    std::string fileText() const { return ScratchFolder::read(file()); }

    std::vector<fs::path> corruptCopies() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder())) {
            if (entry.path().filename().string().starts_with("preferences.json.corrupt-"))
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    ScratchFolder scratch_;
};

// --- the file's exact text -------------------------------------------------------

struct EncodeCase {
    const char* name;
    Map map;
    std::string text;
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

class PreferencesStoreEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PreferencesStoreEncodeTest, WritesThePrettyPrintedSortedForm) {
    const auto& c = GetParam();
    auto text = PreferencesStore::encode(c.map);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
    auto back = PreferencesStore::decode(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.map);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PreferencesStoreEncodeTest,
    ::testing::Values(
        EncodeCase{"empty", {}, "{\n\n}"},
        EncodeCase{"one", {{"sivo.voice.asrModel", "qwen"}}, "{\n  \"sivo.voice.asrModel\" : \"qwen\"\n}"},
        EncodeCase{"sorted",
                   {{"sivo.keys.voice", "modifier:rightOption"},
                    {"sivo.keyboard.candidatePageSize", "6"},
                    {"sivo.keys.capsLock", "none"}},
                   "{\n"
                   "  \"sivo.keyboard.candidatePageSize\" : \"6\",\n"
                   "  \"sivo.keys.capsLock\" : \"none\",\n"
                   "  \"sivo.keys.voice\" : \"modifier:rightOption\"\n"
                   "}"},
        EncodeCase{"byteOrder",
                   {{"b", ""}, {"B", ""}, {"a", ""}, {"é", ""}},
                   "{\n  \"B\" : \"\",\n  \"a\" : \"\",\n  \"b\" : \"\",\n  \"é\" : \"\"\n}"},
        EncodeCase{"slash", {{"k/ey", "a/b"}}, "{\n  \"k\\/ey\" : \"a\\/b\"\n}"},
        EncodeCase{"escapes", {{"k", "q\"b\\n\nr\rt\tb\bf\f"}}, "{\n  \"k\" : \"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\"\n}"},
        EncodeCase{"controls",
                   {{"k", std::string("\x01\x1f\x7f", 3) + std::string(1, '\0')}},
                   "{\n  \"k\" : \"\\u0001\\u001f\x7f\\u0000\"\n}"},
        EncodeCase{"unicodeKeptRaw",
                   {{"sivo.keys.meeting", "chord:46:2048:⌥M"}, {"k", "自定义键 😀"}},
                   "{\n  \"k\" : \"自定义键 😀\",\n  \"sivo.keys.meeting\" : \"chord:46:2048:⌥M\"\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferencesStoreEncode, RefusesTextThatIsNotUTF8) {
    EXPECT_FALSE(PreferencesStore::encode({{"k", "\xff"}}).has_value());
    EXPECT_FALSE(PreferencesStore::encode({{"\xc3", "v"}}).has_value());
}

// --- reading ---------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string text;
    std::optional<Map> map;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class PreferencesStoreDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PreferencesStoreDecodeTest, AcceptsOnlyAnObjectOfStrings) {
    EXPECT_EQ(PreferencesStore::decode(GetParam().text), GetParam().map);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PreferencesStoreDecodeTest,
    ::testing::Values(
        DecodeCase{"emptyObject", "{}", Map{}},
        DecodeCase{"compact", R"({"a":"b","c":"d"})", Map{{"a", "b"}, {"c", "d"}}},
        DecodeCase{"escapes", R"({"a":"\/\u00e9\ud83d\ude00\n"})", Map{{"a", "/é😀\n"}}},
        DecodeCase{"duplicateLastWins", R"({"a":"1","a":"2"})", Map{{"a", "2"}}},
        DecodeCase{"surroundingSpace", " \n{ \"a\" : \"b\" }\n", Map{{"a", "b"}}},
        DecodeCase{"number", R"({"a":"b","n":1})", std::nullopt}, DecodeCase{"flag", R"({"a":true})", std::nullopt},
        DecodeCase{"null", R"({"a":null})", std::nullopt}, DecodeCase{"nested", R"({"a":{"b":"c"}})", std::nullopt},
        DecodeCase{"array", R"({"a":["b"]})", std::nullopt}, DecodeCase{"topLevelArray", R"(["a"])", std::nullopt},
        DecodeCase{"topLevelString", R"("a")", std::nullopt}, DecodeCase{"empty", "", std::nullopt},
        DecodeCase{"notJSON", "sivo", std::nullopt}, DecodeCase{"truncated", R"({"a":"b")", std::nullopt},
        DecodeCase{"trailingText", R"({"a":"b"} x)", std::nullopt},
        DecodeCase{"badUTF8", "{\"a\":\"\xff\"}", std::nullopt},
        DecodeCase{"loneSurrogate", R"({"a":"\ud800"})", std::nullopt},
        DecodeCase{"deepNesting", std::string(100000, '[') + std::string(100000, ']'), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesStoreTest, NoFileAndNoFolderReadsNothingThenTheFirstSetCreatesBoth) {
    EXPECT_EQ(store().string("sivo.voice.asrModel"), std::nullopt);
    EXPECT_TRUE(store().load().empty());
    EXPECT_FALSE(fs::exists(folder()));

    ASSERT_TRUE(store().set("sivo.voice.asrModel", "mimo"));
    EXPECT_EQ(fileText(), "{\n  \"sivo.voice.asrModel\" : \"mimo\"\n}");
    EXPECT_EQ(store().string("sivo.voice.asrModel"), "mimo");
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PreferencesStoreTest, ValuesReadBackAndTheFileListsEveryKeyInOrder) {
    ASSERT_TRUE(store().set("sivo.keyboard.candidatePageSize", "6"));
    ASSERT_TRUE(store().set("sivo.voice.excludedApps", "a/b \"c\""));
    ASSERT_TRUE(store().set("sivo.language.primary", ""));
    ASSERT_TRUE(store().set("sivo.keyboard.candidatePageSize", "7"));

    EXPECT_EQ(store().string("sivo.keyboard.candidatePageSize"), "7");
    EXPECT_EQ(store().string("sivo.voice.excludedApps"), "a/b \"c\"");
    EXPECT_EQ(store().string("sivo.language.primary"), "");  // present and empty
    EXPECT_EQ(store().string("sivo.language.secondary"), std::nullopt);
    EXPECT_EQ(fileText(),
              "{\n"
              "  \"sivo.keyboard.candidatePageSize\" : \"7\",\n"
              "  \"sivo.language.primary\" : \"\",\n"
              "  \"sivo.voice.excludedApps\" : \"a\\/b \\\"c\\\"\"\n"
              "}");
}

TEST_F(PreferencesStoreTest, SettingTheSameValueRewritesTheSameContent) {
    ASSERT_TRUE(store().set("sivo.voice.asrModel", "qwen"));
    const std::string before = fileText();
    struct stat first {};
    ASSERT_EQ(::stat(file().c_str(), &first), 0);

    ASSERT_TRUE(store().set("sivo.voice.asrModel", "qwen"));
    struct stat second {};
    ASSERT_EQ(::stat(file().c_str(), &second), 0);
    EXPECT_EQ(fileText(), before);
    EXPECT_NE(first.st_ino, second.st_ino);  // replaced, not edited in place
}

TEST_F(PreferencesStoreTest, AFileHoldingANonStringMemberReadsAsEmpty) {
    writeFile("{\n  \"sivo.voice.asrModel\" : \"mimo\",\n  \"sivo.keyboard.candidatePageSize\" : 7\n}");
    EXPECT_EQ(store().string("sivo.voice.asrModel"), std::nullopt);
    EXPECT_EQ(store().string("sivo.keyboard.candidatePageSize"), std::nullopt);
    EXPECT_TRUE(store().load().empty());
}

TEST_F(PreferencesStoreTest, AChangeByAnotherWriterIsSeenAtTheNextRead) {
    ASSERT_TRUE(store().set("sivo.voice.asrModel", "qwen"));
    EXPECT_EQ(store().string("sivo.voice.asrModel"), "qwen");

    const PreferencesStore reader = store();
    ScratchFolder::write(file(), R"({"sivo.voice.asrModel":"mimo"})");
    EXPECT_EQ(reader.string("sivo.voice.asrModel"), "mimo");

    fs::remove(file());
    EXPECT_EQ(reader.string("sivo.voice.asrModel"), std::nullopt);
}

TEST_F(PreferencesStoreTest, SaveReplacesTheWholeMap) {
    ASSERT_TRUE(store().set("old", "x"));
    ASSERT_TRUE(store().save({{"new", "y"}}));
    EXPECT_EQ(store().load(), (Map{{"new", "y"}}));
    ASSERT_TRUE(store().save({}));
    EXPECT_EQ(fileText(), "{\n\n}");
}

TEST(PreferencesStoreLocation, DefaultsToTheDataFolderUnderHome) {
    ScratchFolder home;
    const char* previous = std::getenv("HOME");
    std::string saved = previous ? previous : "";
    ::setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(PreferencesStore().url(), home.path() / "Library" / "Sivo" / "preferences.json");
    if (previous)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// --- an undecodable file is kept aside before it is replaced ------------------------

TEST_F(PreferencesStoreTest, AnUndecodableFileIsKeptAsideBeforeTheFirstWrite) {
    Clock::setCurrent(std::make_shared<FixedClock>(*dates::parseISO8601("2026-03-03T06:05:09Z")));
    const std::string broken = "{\"sivo.voice.asrModel\" : \"mimo\", \"sivo.keys.voice\" : ";
    writeFile(broken);

    EXPECT_EQ(store().string("sivo.voice.asrModel"), std::nullopt);
    EXPECT_TRUE(corruptCopies().empty());  // reading keeps the file as it is
    EXPECT_EQ(fileText(), broken);

    ASSERT_TRUE(store().set("sivo.voice.asrModel", "qwen"));
    EXPECT_EQ(store().load(), (Map{{"sivo.voice.asrModel", "qwen"}}));
    auto copies = corruptCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename(), "preferences.json.corrupt-20260303T060509Z");
    EXPECT_EQ(ScratchFolder::read(copies[0]), broken);

    // The now-valid file is not copied again.
    ASSERT_TRUE(store().set("y", "x"));
    EXPECT_EQ(corruptCopies().size(), 1u);

    // A second damaged file in the same second keeps the first copy intact.
    writeFile("{\"n\": 1}");
    ASSERT_TRUE(store().save({{"a", "b"}}));
    copies = corruptCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(ScratchFolder::read(copies[0]), broken);
    EXPECT_EQ(copies[1].filename(), "preferences.json.corrupt-20260303T060509Z-1");
    EXPECT_EQ(ScratchFolder::read(copies[1]), "{\"n\": 1}");
    Clock::setCurrent(nullptr);
}

TEST_F(PreferencesStoreTest, AFileThatCannotBeKeptAsideIsNotReplaced) {
    // A folder where the file should be can be neither read, linked nor copied.
    fs::create_directories(file() / "inside");
    auto result = store().set("sivo.voice.asrModel", "qwen");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, "preferences");
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

// --- failures are reported ------------------------------------------------------

TEST_F(PreferencesStoreTest, FailedWritesAreReportedAndLeaveTheFileAsItWas) {
    ASSERT_TRUE(store().set("sivo.voice.asrModel", "qwen"));
    const std::string before = fileText();

    // Text that cannot be encoded.
    auto result = store().set("sivo.voice.asrModel", "\xff\xfe");
    ASSERT_FALSE(result);
    EXPECT_EQ(fileText(), before);
    EXPECT_FALSE(store().save({{"k", "\xc0"}}));
    EXPECT_EQ(fileText(), before);

    // A write the file system refuses: the file may grow no larger than 16 bytes.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    result = store().set("sivo.voice.excludedApps", std::string(100, 'x'));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_FALSE(result);
    EXPECT_EQ(fileText(), before);
    for (const auto& entry : fs::directory_iterator(folder())) {
        auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "preferences.json" || name == "preferences.json.lock") << name;
    }
}

TEST_F(PreferencesStoreTest, AFolderThatCannotBeMadeIsReported) {
    fs::create_directories(scratch_.path() / "Library");
    ScratchFolder::write(scratch_.path() / "Library" / "Sivo", "a file, not a folder");
    auto result = store().set("sivo.voice.asrModel", "qwen");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, "preferences");
    EXPECT_FALSE(store().save({{"a", "b"}}));
}

// --- two writers -----------------------------------------------------------------

TEST_F(PreferencesStoreTest, UpdateHoldsTheLockFromReadToWrite) {
    bool lockedMeanwhile = false;
    ASSERT_TRUE(store().update([&](Map& map) {
        int fd = ::open((file().string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        lockedMeanwhile = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        map["k"] = "v";
        return true;
    }));
    EXPECT_TRUE(lockedMeanwhile);

    // Once done, the lock is free again.
    int fd = ::open((file().string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(PreferencesStoreTest, AnUpdateThatChangesNothingDoesNotWrite) {
    writeFile(R"({"a":"b"})");
    auto result = store().update([](Map& map) {
        map["ignored"] = "x";
        return false;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Map{{"a", "b"}}));
    EXPECT_EQ(fileText(), R"({"a":"b"})");
}

TEST_F(PreferencesStoreTest, ProcessesWritingAtOnceLoseNoUpdate) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 40;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kKeysEach; ++i) {
                ok = store().set("w" + std::to_string(writer) + "." + std::to_string(i), std::to_string(i)).ok() && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Map map = store().load();
    EXPECT_EQ(map.size(), static_cast<std::size_t>(kWriters * kKeysEach));
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kKeysEach; ++i) {
            EXPECT_EQ(map["w" + std::to_string(writer) + "." + std::to_string(i)], std::to_string(i));
        }
    }
}

}  // namespace
}  // namespace sivo
