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

#include "platform/base/Text.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// Enough of a terminal to read sivo-term's screen: printable text (East Asian
// characters two columns wide), CR, LF with scrolling, and the cursor and erase
// sequences it uses; colours are ignored. A character that does not fit the row
// wraps, as on a real terminal, and is counted.
class Screen {
public:
    Screen(int columns, int rows) : columns_(columns), rows_(rows), cells_(rows, std::u32string(columns, U' ')) {}

    void feed(const std::string& bytes) {
        pending_ += bytes;
        std::size_t i = 0;
        while (i < pending_.size()) {
            const unsigned char c = static_cast<unsigned char>(pending_[i]);
            if (c == 0x1b) {
                std::size_t end = i + 1;
                if (end >= pending_.size()) break;
                if (pending_[end] != '[') {
                    i = end + 1;
                    continue;
                }
                ++end;
                while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7e)) ++end;
                if (end >= pending_.size()) break;
                csi(pending_.substr(i + 2, end - i - 2), pending_[end]);
                i = end + 1;
            } else if (c == '\r') {
                column_ = 0;
                ++i;
            } else if (c == '\n') {
                lineFeed();
                ++i;
            } else if (c < 0x20) {
                ++i;
            } else {
                const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (i + length > pending_.size()) break;
                for (char32_t ch : text::toCodePoints(pending_.substr(i, length))) put(ch);
                i += length;
            }
        }
        pending_.erase(0, i);
    }

    std::string row(int r) const {
        std::u32string line = cells_[r];
        std::erase(line, U'\0');
        while (!line.empty() && line.back() == U' ') line.pop_back();
        return text::fromCodePoints(line);
    }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    bool shows(const std::string& text) const {
        for (int r = 0; r < rows_; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }
    int wraps() const { return wraps_; }
    void resetWraps() { wraps_ = 0; }

private:
    static bool wide(char32_t c) {
        return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
               (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0x20000 && c <= 0x3FFFD);
    }

    void put(char32_t c) {
        const int w = wide(c) ? 2 : 1;
        if (column_ + w > columns_) {
            ++wraps_;
            column_ = 0;
            lineFeed();
        }
        cells_[row_][column_] = c;
        if (w == 2) cells_[row_][column_ + 1] = U'\0';
        column_ += w;
    }
    void lineFeed() {
        if (row_ + 1 < rows_) {
            ++row_;
            return;
        }
        cells_.erase(cells_.begin());
        cells_.push_back(std::u32string(columns_, U' '));
    }
    void csi(const std::string& parameter, char command) {
        const int n = parameter.empty() ? 1 : std::atoi(parameter.c_str());
        switch (command) {
            case 'A': row_ = std::max(0, row_ - n); break;
            case 'B': row_ = std::min(rows_ - 1, row_ + n); break;
            case 'C': column_ = std::min(columns_ - 1, column_ + n); break;
            case 'K': std::fill(cells_[row_].begin() + column_, cells_[row_].end(), U' '); break;
            case 'J':
                std::fill(cells_[row_].begin() + column_, cells_[row_].end(), U' ');
                for (int r = row_ + 1; r < rows_; ++r) cells_[r] = std::u32string(columns_, U' ');
                break;
            default: break;  // colours and the like
        }
    }

    int columns_;
    int rows_;
    std::vector<std::u32string> cells_;
    int row_ = 0;
    int column_ = 0;
    int wraps_ = 0;
    std::string pending_;
};

// sivo-term with its own input method, in an 80-column pseudo-terminal.
class Term {
public:
    Term() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
        const std::string program = (fs::path(binary ? binary : SIVO_BINARY_DIR) / "tools" / "sivo-term").string();
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::setenv("HOME", home_.path().c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "--local", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Term() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    // Reads what the program writes until it has been quiet for `quiet` seconds.
    void settle(double quiet = 0.4, double limit = 20) {
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(fd_, chunk, sizeof chunk);
                if (n <= 0) return;
                screen.feed(std::string(chunk, static_cast<std::size_t>(n)));
                last = std::chrono::steady_clock::now();
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(now - last).count() >= quiet && screen.shows("›")) return;
            if (std::chrono::duration<double>(now - start).count() >= limit) return;
        }
    }
    void type(const std::string& keys) {
        for (char k : keys) {
            (void)::write(fd_, &k, 1);
            settle(0.15);
        }
    }
    // Bytes that arrive together, as a terminal sends a key's escape sequence.
    void send(const std::string& bytes) {
        (void)::write(fd_, bytes.data(), bytes.size());
        settle(0.3);
    }

    Screen screen{80, 24};

private:
    testing::TempFolder home_;
    int fd_ = -1;
    pid_t pid_ = -1;
};

// The expanded grid fits the terminal's width, with its key labels, and a
// selection leaves no line of it behind.
TEST(SivoTerm, TheGridFitsTheTerminalAndLeavesNothingBehind) {
    Term term;
    term.settle(0.5);
    term.screen.resetWraps();  // the start-up message is the terminal's to wrap
    term.type("shi");
    term.type("\t");
    term.settle(0.8);
    const int input = term.screen.cursorRow();
    ASSERT_NE(term.screen.row(input).find("shi"), std::string::npos) << term.screen.row(input);
    std::vector<std::string> grid;
    for (int r = input + 1; r < 24 && !term.screen.row(r).empty(); ++r) grid.push_back(term.screen.row(r));
    EXPECT_GE(grid.size(), 3u) << "the grid takes several rows";
    std::string all;
    for (const auto& row : grid) all += row + "\n";
    EXPECT_NE(all.find("1 是"), std::string::npos) << all;
    EXPECT_NE(all.find("Q "), std::string::npos) << all;
    EXPECT_EQ(term.screen.wraps(), 0) << "no row wider than 80 columns:\n" << all;

    term.type("1");
    term.settle(0.5);
    const int after = term.screen.cursorRow();
    EXPECT_NE(term.screen.row(after).find("是"), std::string::npos) << term.screen.row(after);
    for (int r = after + 1; r < 24; ++r) EXPECT_EQ(term.screen.row(r), "") << "a stale line at row " << r;
}

// F4 opens the input menu whichever terminal's sequence it arrives as, and the
// cursor stands after text as wide as the terminal draws it.
TEST(SivoTerm, FunctionKeysOfEachTerminalAndTheCursorAfterWideAndCombiningText) {
    Term term;
    term.settle(0.5);
    const struct {
        const char* terminal;
        std::string f4;
    } keys[] = {{"xterm", "\x1bOS"}, {"rxvt", "\x1b[14~"}, {"the Linux console", "\x1b[[D"}};
    for (const auto& k : keys) {
        term.send(k.f4);
        EXPECT_TRUE(term.screen.shows("开始会议录音")) << k.terminal;
        term.send("\x1b");  // Escape hides it
        term.settle(0.5);
        EXPECT_FALSE(term.screen.shows("开始会议录音")) << k.terminal;
    }

    // Pasted text beyond ASCII goes straight into the line: 中 takes two columns,
    // ê with a combining macron one.
    term.send("中ê\xcc\x84");
    const int input = term.screen.cursorRow();
    EXPECT_NE(term.screen.row(input).find("中ê"), std::string::npos) << term.screen.row(input);
    EXPECT_EQ(term.screen.cursorColumn(), 2 + 2 + 1);
}

}  // namespace
}  // namespace sivo
