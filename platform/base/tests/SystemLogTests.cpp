#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/SystemLog.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

using Destination = SystemLog::Destination;

std::string journalStreamOf(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Each line goes out once: to standard error where someone reads it, to syslog (and
// so the journal) where standard error already is the journal or goes nowhere.
TEST(SystemLog, DestinationFollowsWhereStandardErrorLeads) {
    testing::TempFolder folder;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int file = ::open((folder.path() / "log").c_str(), O_CREAT | O_WRONLY, 0600);
    const int devNull = ::open("/dev/null", O_WRONLY);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    int controller = -1, terminal = -1;
    const bool havePty = ::openpty(&controller, &terminal, nullptr, nullptr, nullptr) == 0;
    const int closed = 1000;

    struct Case {
        const char* name;
        int fd;
        std::string journal;
        Destination expected;
    };
    const Case cases[] = {
        {"pipe", pipeFds[1], "", Destination::standardError},
        {"file", file, "", Destination::standardError},
        {"/dev/null", devNull, "", Destination::syslog},
        {"closed", closed, "", Destination::syslog},
        {"the journal's stream", sockets[0], journalStreamOf(sockets[0]), Destination::syslog},
        {"another stream than the journal's", sockets[1], journalStreamOf(sockets[0]), Destination::standardError},
        {"an unreadable JOURNAL_STREAM", sockets[0], "garbage", Destination::standardError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemLog::destinationFor(c.fd, c.journal.empty() ? nullptr : c.journal.c_str()), c.expected)
            << c.name;
    if (havePty) {
        EXPECT_EQ(SystemLog::destinationFor(terminal, nullptr), Destination::standardError) << "a terminal";
        ::close(controller);
        ::close(terminal);
    }
    for (int fd : {pipeFds[0], pipeFds[1], file, devNull, sockets[0], sockets[1]}) ::close(fd);
}

TEST(SystemLog, ASinkTakesEveryLine) {
    std::vector<std::string> lines;
    SystemLog::setSink([&](const std::string& line) { lines.push_back(line); });
    SystemLog::write("Sivo: one");
    SystemLog::write("Sivo: two");
    SystemLog::setSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Sivo: one", "Sivo: two"}));
}

}  // namespace
}  // namespace sivo
