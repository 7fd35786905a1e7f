#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayError.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void putFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class AccountTokenStoreTest : public ::testing::Test {
protected:
    testing::TemporaryHome home;
    fs::path file = AccountTokenStore::tokenURL();
};

TEST_F(AccountTokenStoreTest, LivesUnderTheHomeFolder) {
    EXPECT_EQ(file, home.path() / "Library/Sivo/credentials/sivo-account-token");
}

TEST_F(AccountTokenStoreTest, ReadTrimsAndTreatsBlankOrBrokenFilesAsNoToken) {
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"leading space, trailing line feed", " tok.en-1\n", "tok.en-1"},
        {"tabs and CRLF", "\t abc def\r\n", "abc def"},
        {"only spaces and line feeds", "  \n\n \n", std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8", std::string("tok\xff\xfe", 5), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.contents) putFile(file, *c.contents);
        EXPECT_EQ(AccountTokenStore::read(), c.expected);
    }
}

TEST_F(AccountTokenStoreTest, WriteStoresTheTrimmedTokenPrivately) {
    // A permissive umask must not widen what the secret is stored with.
    mode_t previous = ::umask(0);
    bool written = AccountTokenStore::write(std::string("  sivo_abc.DEF \n"));
    ::umask(previous);

    ASSERT_TRUE(written);
    EXPECT_EQ(bytesOf(file), "sivo_abc.DEF");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(home.path() / "Library/Sivo"), 0700u);
    EXPECT_EQ(AccountTokenStore::read(), "sivo_abc.DEF");
    // Only the token file: no temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);

    ASSERT_TRUE(AccountTokenStore::write(std::string("second")));
    EXPECT_EQ(bytesOf(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(AccountTokenStoreTest, AnExistingFolderKeepsItsMode) {
    fs::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0750);
    ASSERT_TRUE(AccountTokenStore::write(std::string("token")));
    EXPECT_EQ(modeOf(file.parent_path()), 0750u);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(AccountTokenStoreTest, NothingOrBlankRemovesTheFile) {
    const std::optional<std::string> blanks[] = {std::nullopt, std::string(), std::string(" \n\t \r\n")};
    for (const auto& blank : blanks) {
        SCOPED_TRACE(blank ? "\"" + *blank + "\"" : "nothing");
        ASSERT_TRUE(AccountTokenStore::write(std::string("token")));
        EXPECT_TRUE(AccountTokenStore::write(blank));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(AccountTokenStore::read(), std::nullopt);
    }
}

TEST_F(AccountTokenStoreTest, RemovingWithoutAFileSucceedsAndCreatesNothing) {
    EXPECT_TRUE(AccountTokenStore::write(std::nullopt));
    EXPECT_TRUE(AccountTokenStore::write(std::string("  ")));
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

TEST_F(AccountTokenStoreTest, WriteReportsAFolderThatCannotBeMade) {
    putFile(file.parent_path(), "not a folder");
    EXPECT_FALSE(AccountTokenStore::write(std::string("token")));
    EXPECT_EQ(AccountTokenStore::read(), std::nullopt);
}

TEST(GatewayErrorTest, MapsOnly401And402) {
    struct Case {
        std::int64_t status;
        std::optional<GatewayError> expected;
    };
    const Case cases[] = {
        {401, GatewayError{401, "账号登录已失效，请在设置台重新登录"}},
        {402, GatewayError{402, "额度不足，请在设置台充值"}},
        {403, std::nullopt},
        {200, std::nullopt},
        {500, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(GatewayError::map(c.status), c.expected);
    }
}

TEST(GatewayErrorTest, EqualityDescriptionAndErrorForm) {
    GatewayError expired{401, "账号登录已失效，请在设置台重新登录"};
    EXPECT_NE(expired, (GatewayError{401, "另一条消息"}));
    EXPECT_NE(expired, (GatewayError{402, expired.message}));
    EXPECT_EQ(expired.description(), "账号登录已失效，请在设置台重新登录");

    Error error = expired.toError();
    EXPECT_EQ(error.domain, "gateway");
    EXPECT_EQ(error.code, 401);
    EXPECT_EQ(error.message, expired.message);
    EXPECT_EQ(GatewayError::from(error), expired);
    EXPECT_EQ(GatewayError::from(Error{"http", 401, "x"}), std::nullopt);
}

}  // namespace
}  // namespace sivo
