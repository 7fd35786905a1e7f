// A terminal text field for typing into the input method. It connects to the input
// method that runs under the bundle's connection name, or starts one in its own
// process when none runs. The marked text is shown underlined in the line, the
// visible panels (candidate window, chip) on the line below.
//
// Terminals do not report a modifier pressed alone, so function keys stand in:
//   F1   tap of left Shift     (switches between Chinese and English)
//   F2   tap of right Option   (the voice key)
//   F3   tap of right Command  (the translate key; press twice quickly for a double tap)
//   F4   the input menu; then 1-5 carries out an item (3 starts or stops a meeting)
//   1 / 2 / 0   while the meeting's capture-source picker shows: click its first or
//        second row, or "取消" (the picker takes no keys; this stands in for the pointer)
//   F10, Ctrl-C, Ctrl-D   quit
// Return ends the line (it is printed and a new one starts).

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"
#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodConnection.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/WireFormat.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ui/WindowServer.h"
#include "shell/app/DesktopServices.h"
#include "shell/app/SivoApp.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeSeeder.h"
#include "shell/input/SivoInputController.h"
#include "tools/options/ToolOptions.h"
#include "tools/terminal/TerminalColumns.h"
#include "tools/terminal/TerminalKeys.h"

// The engine and fontconfig keep process-long allocations of their own, and so does
// OpenSSL's one-time set-up (the error state of the thread that ran it, a worker
// that hashed a meeting's stems); leak checking leaves those out and still checks ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:librime.so\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libglib-2.0.so\n"
           "leak:libcrypto.so\n";
}
#endif

namespace {

using nlohmann::json;
using namespace sivo;
namespace flags = imk::flags;

const char* kSummary =
    "Type into the Sivo input method: a text field on this terminal, connected to the running "
    "input method or to one started in this process.";
const char* kKeys =
    "Function keys stand in for the modifier taps a terminal cannot report:\n"
    "  F1  left Shift (Chinese/English)   F2  right Option (voice)\n"
    "  F3  right Command (translate; twice quickly for a double tap)\n"
    "  F4  input menu, then 1-5 for an item   F10, Ctrl-C, Ctrl-D  quit\n"
    "  1 / 2 / 0 while the meeting picker shows: its rows, or 取消\n"
    "Return ends the line.";

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Where the events go: the input method in this process, or one over its socket.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool handle(const imk::Event& event) = 0;
    virtual json menu() = 0;
    virtual void performMenuItem(std::size_t index) = 0;
    virtual json panels() = 0;
    // A click at a point of the screen (y up) on the input method's panels.
    virtual void click(Point location) = 0;
    // Lets timers run (real time).
    virtual void pump() {}
};

class LocalBackend final : public Backend {
public:
    LocalBackend(const Bundle& bundle, std::shared_ptr<imk::DocumentClient> document)
        : notifications_(std::make_shared<LocalNotificationCenter>(loop_)), scope_(loop_) {
        DistributedNotificationCenter::setShared(notifications_);
        EngineHost::shared().setSharedSupportFolder(bundle.url() / "Contents" / "SharedSupport");
        auto started = SivoApp::start(bundle, false);
        if (!started) throw std::runtime_error(started.error().message);
        session_ = started.value()->connect(document);
        if (auto* engine = EngineHost::shared().engine()) engine->waitForDeployment();
        session_->activate();
        last_ = seconds();
    }
    bool handle(const imk::Event& event) override {
        const bool handled = session_->handle(event);
        loop_.runUntilIdle();
        return handled;
    }
    json menu() override {
        json items = json::array();
        for (const auto& item : session_->menu().items)
            items.push_back({{"title", item.title}, {"separator", item.isSeparator}});
        return items;
    }
    void performMenuItem(std::size_t index) override {
        auto menu = session_->menu();
        if (index < menu.items.size() && menu.items[index].perform) menu.items[index].perform();
        loop_.runUntilIdle();
    }
    json panels() override { return imk::wire::visiblePanels(); }
    void click(Point location) override {
        WindowServer::shared().click(location);
        loop_.runUntilIdle();
    }
    void pump() override {
        const double now = seconds();
        loop_.advance(now - last_);
        loop_.runUntilIdle();
        last_ = now;
    }

private:
    ManualMainLoop loop_;
    std::shared_ptr<LocalNotificationCenter> notifications_;
    ScopedMainLoop scope_;
    std::shared_ptr<imk::ClientSession> session_;
    double last_ = 0;
};

class RemoteBackend final : public Backend {
public:
    explicit RemoteBackend(std::unique_ptr<imk::InputMethodConnection> connection)
        : connection_(std::move(connection)) {
        // The terminal redraws the panels after every key, so every answer carries them.
        remember(connection_->panels(true));
        remember(connection_->activate());
    }
    bool handle(const imk::Event& event) override {
        auto done = connection_->handle(event);
        if (!done) throw std::runtime_error("the input method went away");
        remember(done);
        return done->handled;
    }
    json menu() override {
        auto done = connection_->menu();
        return done && done->menu.is_array() ? done->menu : json::array();
    }
    void performMenuItem(std::size_t index) override { remember(connection_->performMenuItem(index)); }
    json panels() override { return panels_; }
    void click(Point location) override { remember(connection_->click(location)); }

private:
    void remember(const std::optional<imk::InputMethodConnection::Done>& done) {
        if (done && done->panels.is_array()) panels_ = done->panels;
    }
    std::unique_ptr<imk::InputMethodConnection> connection_;
    json panels_ = json::array();
};

// The terminal in raw mode for as long as the program runs.
struct RawTerminal {
    termios saved{};
    bool active = false;
    RawTerminal() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
};

// US key codes of the printable ASCII characters; the second value says Shift.
const std::map<char, std::pair<std::uint16_t, bool>>& asciiKeys() {
    static const std::map<char, std::pair<std::uint16_t, bool>> table = [] {
        std::map<char, std::pair<std::uint16_t, bool>> t;
        const char* letters = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\0lj'k;\\,/nm.";
        for (std::uint16_t code = 0; code < 48; ++code) {
            char c = letters[code];
            if (c == 0) continue;
            t[c] = {code, false};
            if (c >= 'a' && c <= 'z') t[static_cast<char>(c - 32)] = {code, true};
        }
        t[' '] = {49, false};
        t['`'] = {50, false};
        const std::string shifted = "~!@#$%^&*()_+{}|:\"<>?";
        const std::string base = "`1234567890-=[]\\;',./";
        for (std::size_t i = 0; i < shifted.size(); ++i) t[shifted[i]] = {t[base[i]].first, true};
        return t;
    }();
    return table;
}

class Terminal {
public:
    Terminal(std::shared_ptr<imk::DocumentClient> document, std::unique_ptr<Backend> backend)
        : document_(std::move(document)),
          backend_(std::move(backend)),
          keys_(tools::TerminalKeys::forTerminal(std::getenv("TERM") ? std::getenv("TERM") : "")) {}

    void run() {
        draw();
        std::string pending;
        json shown = shownTexts(backend_->panels());
        for (;;) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            backend_->pump();
            if (ready > 0) {
                char buffer[256];
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            while (!pending.empty()) {
                const std::size_t used = consume(pending);
                if (used == 0) break;
                pending.erase(0, used);
                if (quit_) break;
            }
            if (quit_) break;
            // Redraw after input, and when what the panels show changed (the chip's
            // flash ends); a panel that only moves or fades draws the same.
            json panels = shownTexts(backend_->panels());
            if (ready > 0 || panels != shown) draw();
            shown = std::move(panels);
        }
        std::cout << "\r\n\x1b[K" << std::flush;
    }

private:
    imk::Event event(int type, std::uint16_t code, std::string chars, std::uint64_t modifiers) {
        imk::Event e;
        e.type = type;
        e.keyCode = code;
        e.characters = chars;
        e.charactersIgnoringModifiers = std::move(chars);
        e.modifierFlags = modifiers;
        e.timestamp = seconds();
        return e;
    }

    void tap(std::uint16_t code, std::uint64_t flag) {
        backend_->handle(event(imk::Event::flagsChanged, code, "", flag));
        backend_->handle(event(imk::Event::flagsChanged, code, "", 0));
    }

    // A key that the input method left to the client: what a text field does with it.
    void fallback(std::uint16_t code, const std::string& chars) {
        const auto selection = document_->selectedRange();
        if (code == 36) {
            std::cout << "\r\x1b[K› " << document_->text() << "\r\n" << std::flush;
            document_->setText("", {0, 0});
        } else if (code == 51) {
            if (selection.length > 0)
                document_->insertText("", selection);
            else if (selection.location > 0) {
                // Delete a whole character (a surrogate pair is two units).
                const std::string before = document_->substring({0, selection.location}).value_or("");
                const auto shorter = text::utf16Length(text::dropLastGrapheme(before));
                document_->insertText(
                    "", {static_cast<imk::Index>(shorter), selection.location - static_cast<imk::Index>(shorter)});
            }
        } else if (code == 123 || code == 124) {
            const std::string all = document_->text();
            const std::string before = document_->substring({0, selection.location}).value_or("");
            imk::Index to = selection.location;
            if (code == 123 && to > 0) to = static_cast<imk::Index>(text::utf16Length(text::dropLastGrapheme(before)));
            if (code == 124 && to < document_->length()) {
                const std::string after = document_->substring({to, document_->length() - to}).value_or("");
                to += static_cast<imk::Index>(text::utf16Length(text::graphemePrefix(after, 1)));
            }
            document_->setText(all, {to, 0});
        } else if (!chars.empty() && static_cast<unsigned char>(chars[0]) >= 0x20 && chars[0] != 0x7f) {
            document_->insertText(chars, imk::Range::notFound());
        }
    }

    void key(std::uint16_t code, const std::string& chars, std::uint64_t modifiers = 0) {
        if (!backend_->handle(event(imk::Event::keyDown, code, chars, modifiers))) fallback(code, chars);
    }

    // Reads one key from the front of `input`; 0 when more bytes are needed.
    std::size_t consume(const std::string& input) {
        const unsigned char c = static_cast<unsigned char>(input[0]);
        // The meeting's capture-source picker takes no keys; 1 and 2 click its rows
        // and 0 its "取消", standing in for the pointer.
        if (const auto taps = pickerButtons(); !taps.empty() && !menuShown_ && (c == '0' || c == '1' || c == '2')) {
            const std::size_t index = c == '0' ? taps.size() - 1 : std::size_t(c - '1');
            if (index < taps.size()) {
                const auto& r = taps[index];
                backend_->click(
                    {r[0].get<double>() + r[2].get<double>() / 2, r[1].get<double>() + r[3].get<double>() / 2});
            }
            return 1;
        }
        if (menuShown_) {
            menuShown_ = false;
            if (c >= '1' && c <= '9') {
                const std::size_t wanted = c - '1';
                std::size_t seen = 0;
                for (std::size_t i = 0; i < menu_.size(); ++i) {
                    if (menu_[i].value("separator", false)) continue;
                    if (seen++ == wanted) backend_->performMenuItem(i);
                }
                return 1;
            }
        }
        if (c == 0x1b) return escape(input);
        if (c == 3 || c == 4) {
            quit_ = true;
            return 1;
        }
        if (c == '\r' || c == '\n') return key(36, "\r"), 1;
        if (c == '\t') return key(48, "\t"), 1;
        if (c == 0x7f || c == 0x08) return key(51, "\x7f"), 1;
        if (c < 0x20) {
            const char letter = static_cast<char>('a' + c - 1);
            auto found = asciiKeys().find(letter);
            key(found != asciiKeys().end() ? found->second.first : 0, std::string(1, static_cast<char>(c)),
                flags::control);
            return 1;
        }
        if (c < 0x80) {
            auto found = asciiKeys().find(static_cast<char>(c));
            if (found == asciiKeys().end()) return 1;
            key(found->second.first, std::string(1, static_cast<char>(c)), found->second.second ? flags::shift : 0);
            return 1;
        }
        // A character beyond ASCII (pasted, or a dead key): straight into the text.
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (input.size() < length) return 0;
        fallback(0xFFFF, input.substr(0, length));
        return length;
    }

    // The buttons of the capture-source picker when it shows: its two rows, then "取消".
    json pickerButtons() {
        for (const auto& panel : backend_->panels()) {
            const auto texts = panel.value("texts", json::array());
            if (std::find(texts.begin(), texts.end(), "选择录入声道") != texts.end() && panel.contains("taps"))
                return panel["taps"];
        }
        return json::array();
    }

    std::size_t escape(const std::string& input) {
        using Kind = tools::TerminalKeys::Read::Kind;
        using K = tools::TerminalKey;
        const auto read = keys_.read(input);
        if (read.kind == Kind::incomplete) {
            // A lone Escape, unless the rest of a sequence is on its way.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 30) > 0) return 0;
            key(53, "\x1b");
            return 1;
        }
        if (read.kind == Kind::unknown) return read.length;
        // The platform's key codes and function-key characters of the keys a text
        // field handles.
        static const std::map<K, std::pair<std::uint16_t, std::string>> keys = {
            {K::up, {126, "\xEF\x9C\x80"}},
            {K::down, {125, "\xEF\x9C\x81"}},
            {K::right, {124, "\xEF\x9C\x83"}},
            {K::left, {123, "\xEF\x9C\x82"}},
            {K::home, {115, "\xEF\x9C\xA9"}},
            {K::end, {119, "\xEF\x9C\xAB"}},
            {K::pageUp, {116, "\xEF\x9C\xAC"}},
            {K::pageDown, {121, "\xEF\x9C\xAD"}},
            {K::forwardDelete, {117, "\xEF\x9C\xA8"}},
        };
        switch (read.key) {
            case K::f1: tap(56, flags::shift); break;
            case K::f2: tap(61, flags::option); break;
            case K::f3: tap(54, flags::command); break;
            case K::f4:
                menu_ = backend_->menu();
                menuShown_ = true;
                break;
            case K::f10: quit_ = true; break;
            default:
                if (auto found = keys.find(read.key); found != keys.end())
                    key(found->second.first, found->second.second);
                break;
        }
        return read.length;
    }

    void draw() {
        const std::string all = document_->text();
        const auto marked = document_->markedRange();
        const auto selection = document_->selectedRange();
        std::string line;
        if (marked.location != imk::NSNotFound) {
            line = document_->substring({0, marked.location}).value_or("") + "\x1b[4m" +
                   document_->substring(marked).value_or("") + "\x1b[24m" +
                   document_->substring({marked.location + marked.length, document_->length()}).value_or("");
        } else {
            line = all;
        }
        const int width = terminalWidth();
        std::vector<std::string> below;
        if (menuShown_) {
            std::vector<std::string> items;
            int n = 0;
            for (const auto& item : menu_)
                if (!item.value("separator", false))
                    items.push_back(std::to_string(++n) + " " + item.value("title", ""));
            wrap(items, width, below);
        } else {
            for (const auto& panel : backend_->panels()) {
                std::vector<std::string> texts;
                for (const auto& t : panel.value("texts", json::array()))
                    if (t.is_string()) texts.push_back(t.get<std::string>());
                wrap(labelled(texts), width, below);
            }
        }
        // The input line, the panels' lines below it, and nothing left of what was
        // drawn there before (a grid that shrank, a wrapped line).
        const int column = 2 + tools::TerminalColumns::of(document_->substring({0, selection.location}).value_or(""));
        std::cout << "\r\x1b[K› " << line;
        for (const auto& l : below) std::cout << "\r\n\x1b[K\x1b[2m" << l << "\x1b[0m";
        std::cout << "\x1b[J";
        if (!below.empty()) std::cout << "\x1b[" << below.size() << "A";
        std::cout << "\r";
        if (column > 0) std::cout << "\x1b[" << column << "C";
        std::cout << std::flush;
    }

    static json shownTexts(const json& panels) {
        json texts = json::array();
        for (const auto& panel : panels) texts.push_back(panel.value("texts", json::array()));
        return texts;
    }

    static int terminalWidth() {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
        return 80;
    }

    // A candidate with its key label in front, as the window shows them: "1 是",
    // "Q 试"; texts without a label stay alone.
    static std::vector<std::string> labelled(const std::vector<std::string>& texts) {
        auto isLabel = [](const std::string& t) {
            return t.size() == 1 && ((t[0] >= '0' && t[0] <= '9') || (t[0] >= 'A' && t[0] <= 'Z'));
        };
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (isLabel(texts[i]) && i + 1 < texts.size()) {
                pieces.push_back(texts[i] + " " + texts[i + 1]);
                ++i;
            } else {
                pieces.push_back(texts[i]);
            }
        }
        return pieces;
    }

    // One panel's pieces in bracketed lines no wider than the terminal (the last
    // column is left free, where some terminals wrap early).
    static void wrap(const std::vector<std::string>& pieces, int width, std::vector<std::string>& lines) {
        if (pieces.empty()) return;
        std::string current = "[";
        int used = 1;
        for (const auto& piece : pieces) {
            const int w = tools::TerminalColumns::of(piece);
            const bool first = current.size() == 1;
            if (!first && used + 2 + w + 1 > width - 1) {
                lines.push_back(current);
                current = " ";
                used = 1;
            }
            if (current.size() > 1) {
                current += "  ";
                used += 2;
            }
            current += piece;
            used += w;
        }
        lines.push_back(current + "]");
    }

    std::shared_ptr<imk::DocumentClient> document_;
    std::unique_ptr<Backend> backend_;
    tools::TerminalKeys keys_;
    json menu_ = json::array();
    bool menuShown_ = false;
    bool quit_ = false;
};

// The input method's own log lines, while it runs in this process, go to a file
// beside its data: on the terminal they would tear the line being edited. (The
// engine's lines stay in its own log folder.)
void logToFile() {
    std::error_code error;
    const auto log = paths::ensureDataFolder(error) / "sivo-term.log";
    if (error) return;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::cerr << "sivo-term: the input method's log lines go to " << log.string() << "\n";
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    SystemLog::setSink([file](const std::string& line) {
        const std::string text = line + "\n";
        (void)!::write(*file, text.data(), text.size());
    });
}

}  // namespace

static int run(int argc, char** argv) {
    bool local = false;
    tools::ToolOptions options("sivo-term", "", kSummary, kKeys);
    options.flag("local", 0, "start an input method in this process even when one runs", local);
    if (auto status = options.parse(argc, argv)) return *status;
    installDesktop(DesktopKind::scripted);
    if (!options.arguments().empty()) return options.refuse("takes no arguments, only options");
    // Raw keys in, escape sequences out: anything but a terminal at either end
    // would get neither right.
    for (const auto& [fd, name] : {std::pair{STDIN_FILENO, "input"}, std::pair{STDOUT_FILENO, "output"}}) {
        if (!::isatty(fd)) {
            std::cerr << "sivo-term: standard " << name
                      << " is not a terminal; run it in a terminal (sivo-script types from a script)\n";
            return 2;
        }
    }
    auto document = std::make_shared<imk::DocumentClient>("com.tolm.sivo-term");
    // The input method's bundle beside this program, in the build or where installed.
    const auto shipped = Bundle::shipped("Sivo.app");
    if (!shipped) {
        std::cerr << "sivo-term: no Sivo.app beside this program\n";
        return 1;
    }
    const Bundle& bundle = *shipped;
    const auto name = bundle.infoString("InputMethodConnectionName");
    std::unique_ptr<Backend> backend;
    try {
        if (!local && name) {
            if (auto connection = imk::InputMethodConnection::open(*name, document)) {
                std::cerr << "sivo-term: connected to the running input method (" << *name << ")\n";
                backend = std::make_unique<RemoteBackend>(std::move(connection.value()));
            }
        }
        if (!backend) {
            std::cerr << "sivo-term: starting the input method in this process (F1-F4 stand in for modifier "
                         "taps; --help lists them)\n";
            logToFile();
            backend = std::make_unique<LocalBackend>(bundle, document);
        }
    } catch (const std::exception& e) {
        std::cerr << "sivo-term: " << e.what() << "\n";
        return 1;
    }
    RawTerminal raw;
    try {
        Terminal(document, std::move(backend)).run();
    } catch (const std::exception& e) {
        std::cerr << "\r\nsivo-term: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return sivo::tools::guardedMain("sivo-term", [&] { return run(argc, argv); });
}
