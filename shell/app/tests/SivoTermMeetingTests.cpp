// sivo-term on a pseudo-terminal: the keys that stand in for the pointer on the
// meeting's capture-source picker.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/doubles/TestFiles.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

fs::path tool() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    return fs::path(binary ? binary : SIVO_BINARY_DIR) / "tools" / "sivo-term";
}

// sivo-term --local in a child on a pseudo-terminal, HOME in a scratch folder.
class MeetingTerm {
public:
    explicit MeetingTerm(const fs::path& home) {
        pid_ = ::forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            ::setenv("SIVO_AUDIO_SOURCE", "synthetic:sine:freq=440:amp=0.3", 1);
            const std::string path = tool().string();
            ::execl(path.c_str(), "sivo-term", "--local", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~MeetingTerm() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    void type(const std::string& keys) { (void)::write(fd_, keys.data(), keys.size()); }
    // Reads until `text` has appeared since the last wait; false after `seconds`.
    bool waitFor(const std::string& text, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto found = seen_.find(text); found != std::string::npos) {
                seen_.erase(0, found + text.size());
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n <= 0) return false;
                seen_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }
    int finish() {
        type("\x04");
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string seen_;
};

TEST(SivoTerm, WhileTheMeetingPickerShowsZeroCancelsAndOneChoosesTheMicrophone) {
    testing::ScratchHome home;
    MeetingTerm term(home.path());
    ASSERT_TRUE(term.waitFor("› ")) << "the line shows";
    const std::string f4 = "\x1bOS";
    term.type(f4);
    ASSERT_TRUE(term.waitFor("3 开始会议录音…"));
    term.type("3");
    ASSERT_TRUE(term.waitFor("选择录入声道"));
    term.type("0");  // 取消
    term.type(f4);
    ASSERT_TRUE(term.waitFor("3 开始会议录音…"));
    const fs::path meetings = home.path() / "Library" / "Sivo" / "Meetings";
    EXPECT_FALSE(fs::exists(meetings)) << "the picker was cancelled";
    term.type("3");
    ASSERT_TRUE(term.waitFor("选择录入声道"));
    term.type("1");
    ASSERT_TRUE(term.waitFor("[麦克风 0:00:0"));
    term.type(f4);
    ASSERT_TRUE(term.waitFor("3 结束会议录音 · 麦克风（"));
    term.type("3");
    ASSERT_TRUE(term.waitFor("录音已保存，正在处理…"));
    const int status = term.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(meetings)) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(testing::readFile(folders[0] / "meeting.json").find("\"endedAt\""), std::string::npos);
}

}  // namespace
}  // namespace sivo
