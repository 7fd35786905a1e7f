// The settings program in a real window on a private X server: its size limits,
// the clock button, copying a history row and an opened meeting's minutes to the X
// clipboard, the meeting deck, the voice meter moving on its own, signing in and
// saving a habit typed into the window, closing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WindowSizeHints.h"
#include "XKeyboardMap.h"
#include "platform/ui/ViewKit.h"
#include "shell/meeting/MeetingFolderArchive.h"
#include "shell/settings/SettingsView.h"
#include "shell/stage/CandidateGlowBar.h"
#include "shell/stage/KeyCap.h"
#include "shell/stage/StageGeometry.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/doubles/TempFolder.h"
#include "testing/gateway/TestGateway.h"
#include "testing/meetings/SampleMeetingFolders.h"
#include "testing/meetings/SampleMeetings.h"

extern char** environ;

namespace sivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kProgram = fs::path(SIVO_BINARY_DIR) / "SivoSettings.app/Contents/MacOS/SivoSettings";

struct Output {
    int status = -1;
    std::string text;
};

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// One spawned program with extra environment variables (argv, never a shell).
pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& extra, int outFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!extra.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [k, v] : extra)
        if (!v.empty()) env.push_back(k + "=" + v);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    auto args = pointers(argv);
    auto envp = pointers(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Output run(std::vector<std::string> argv, const std::map<std::string, std::string>& extra) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = spawn(std::move(argv), extra, fds[1]);
    ::close(fds[1]);
    Output out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.status = WEXITSTATUS(status);
    return out;
}

// Waits up to `limit` for a child to end; its exit status, or nothing.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// The frame of the first view of `kind` whose texts include `label` (a tap area, a
// field by its placeholder).
Rect frameOf(ui::HostingView& host, const std::string& kind, const std::string& label) {
    for (const ui::View* v : host.rootView()->findAll(kind)) {
        std::vector<std::string> texts;
        if (kind == "help")
            texts.push_back(static_cast<const ui::HelpView*>(v)->text());
        else
            v->collectTexts(texts);
        if (std::find(texts.begin(), texts.end(), label) != texts.end()) return v->frame();
    }
    return {};
}

// The window at its opening size, at the screen's origin.
const Rect kWindowArea{0, 0, 620, 500};
// How long a step may take on a loaded machine running a sanitizer build.
constexpr std::chrono::seconds kPatience{40};

// Polls `done` until it holds; false after kPatience.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The window below the voice page's meter, which moves all the time: laid out in
// `host` on the voice page. Null without exactly one meter.
Rect belowTheMeter(ui::HostingView& host) {
    const auto meters = host.rootView()->findAll("voiceMeter");
    if (meters.size() != 1) return Rect::null();
    const double top = std::ceil(meters[0]->frame().maxY()) + 2;
    return {0, top, kWindowArea.width(), kWindowArea.maxY() - top};
}

// A private X server (Xvfb) with the settings program on it, in a temporary home.
class SettingsWindowTest : public ::testing::Test {
protected:
    testing::TempFolder home;
    pid_t xvfb = -1;
    pid_t app = -1;
    std::string display;
    std::string window;

    void SetUp() override {
        if (!fs::exists(kProgram)) GTEST_SKIP() << "SivoSettings is not built";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                      // Without -noreset the server forgets the keyboard map (and all
                      // else) whenever its last client leaves.
                      "-noreset"},
                     {});
        ::close(fds[1]);
        ASSERT_GT(xvfb, 0) << "Xvfb cannot be started";
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
        display = ":" + number;
        fs::create_directories(home.path() / "Library" / "Sivo");
    }

    void TearDown() override {
        if (app > 0) {
            ::kill(app, SIGTERM);
            ::waitpid(app, nullptr, 0);
        }
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
    }

    std::map<std::string, std::string> extraEnv;

    std::map<std::string, std::string> env() const {
        // GTK keeps process-long allocations that LeakSanitizer would report at exit
        // in a sanitizer build, hiding the program's own exit status.
        std::map<std::string, std::string> e{{"DISPLAY", display},
                                             {"HOME", home.path().string()},
                                             {"GSK_RENDERER", "cairo"},
                                             {"WAYLAND_DISPLAY", ""},
                                             {"ASAN_OPTIONS", "detect_leaks=0"},
                                             // No session bus: the program is its own only
                                             // instance, whatever other tests run beside it.
                                             {"DBUS_SESSION_BUS_ADDRESS",
                                              "unix:path=" + (home.path() / "no-bus").string()}};
        for (const auto& [k, v] : extraEnv) e[k] = v;
        return e;
    }
    Output x(std::vector<std::string> argv) { return run(std::move(argv), env()); }

    void launch() {
        app = spawn({kProgram.string()}, env());
        ASSERT_GT(app, 0);
        for (int i = 0; i < 100 && window.empty(); ++i) {
            std::this_thread::sleep_for(100ms);
            std::istringstream ids(x({"xdotool", "search", "--onlyvisible", "--name", "Sivo 设置"}).text);
            ids >> window;
        }
        ASSERT_FALSE(window.empty()) << "no window appeared";
        // Xvfb runs no window manager to give the new window the keyboard focus.
        x({"xdotool", "windowfocus", "--sync", window});
        // The first frame: under a loaded sanitizer build it may take seconds.
        ASSERT_TRUE(eventually([&] { return !uniform(grab(kWindowArea)); })) << "the window stays blank";
        ASSERT_TRUE(settle());
    }
    Size geometry() {
        std::map<std::string, std::string> values;
        std::istringstream lines(x({"xdotool", "getwindowgeometry", "--shell", window}).text);
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        return {std::stod(values["WIDTH"]), std::stod(values["HEIGHT"])};
    }
    void click(Point p) {
        x({"xdotool", "mousemove", "--sync", std::to_string(int(p.x)), std::to_string(int(p.y))});
        x({"xdotool", "click", "1"});
    }
    // The colour of one pixel of a screenshot of the whole screen, as ImageMagick names it.
    std::string pixel(const fs::path& shot, int px, int py) {
        return x({"convert", shot.string(), "-format",
                  "%[pixel:p{" + std::to_string(px) + "," + std::to_string(py) + "}]", "info:"})
            .text;
    }
    // The colours of one row of a screenshot from x0 up to x1, one ImageMagick call.
    std::vector<std::string> row(const fs::path& shot, int x0, int x1, int py) {
        std::istringstream lines(
            x({"convert", shot.string(), "-crop",
               std::to_string(x1 - x0) + "x1+" + std::to_string(x0) + "+" + std::to_string(py), "-depth", "8", "txt:-"})
                .text);
        std::vector<std::string> colours;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.front() != '#') colours.push_back(line.substr(line.find(':') + 1));
        return colours;
    }
    // The screen's pixels inside `area`, raw RGB (the window stands at the origin).
    std::string grab(const Rect& area) {
        const std::string crop = std::to_string(int(area.width())) + "x" + std::to_string(int(area.height())) + "+" +
                                 std::to_string(int(area.minX())) + "+" + std::to_string(int(area.minY()));
        return x({"import", "-window", "root", "-crop", crop, "-depth", "8", "rgb:-"}).text;
    }
    static bool uniform(const std::string& rgb) {
        for (std::size_t i = 3; i + 3 <= rgb.size(); i += 3)
            if (rgb.compare(i, 3, rgb, 0, 3) != 0) return false;
        return true;
    }
    // Waits until `area` has held still for a second (springs, page flips and a slow
    // frame are over) and, when `before` is given, shows something else. Time-driven
    // animations end in less than a second, so a second without change is their end
    // even on a machine too loaded to draw every frame.
    bool settle(const Rect& area = kWindowArea, const std::string& before = {}) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + kPatience;
        std::string still = grab(area);
        auto since = Clock::now();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(250ms);
            std::string now = grab(area);
            if (now != still) {
                still = std::move(now);
                since = Clock::now();
            } else if ((before.empty() || still != before) && Clock::now() - since >= 1s) {
                return true;
            }
        }
        return false;
    }
    // Does `action`, then waits until `area` has changed and settled.
    bool changes(const std::function<void()>& action, const Rect& area = kWindowArea) {
        const std::string before = grab(area);
        action();
        return settle(area, before);
    }
    fs::path screenshot(const std::string& name) {
        const fs::path file = fs::path(SIVO_BINARY_DIR) / "settings-window" / (name + ".png");
        fs::create_directories(file.parent_path());
        x({"import", "-window", "root", file.string()});
        return file;
    }
};

TEST(SettingsProgram, VersionAnywhereOnTheCommandLinePrintsOneLineAndOpensNoWindow) {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "SivoSettings is not built";
    for (std::vector<std::string> argv : {std::vector<std::string>{kProgram.string(), "--version"},
                                          std::vector<std::string>{kProgram.string(), "-x", "--version", "y"}}) {
        const Output out = run(argv, {{"DISPLAY", ""}});
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.text, std::string("SivoSettings ") + SIVO_VERSION + "\n");
    }
}

TEST_F(SettingsWindowTest, OpensAt620By500AndResizesOnlyDownTo440) {
    launch();
    EXPECT_EQ(geometry(), (Size{620, 500}));
    // The width is fixed: the window manager is told a maximum width equal to the minimum.
    const auto hints = testing::sizeHintsOf(display, window);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->minWidth, 620);
    EXPECT_EQ(hints->minHeight, 440);
    EXPECT_EQ(hints->maxWidth, 620);
    EXPECT_GE(hints->maxHeight, 640);
    const fs::path shot = screenshot("default");
    EXPECT_NE(pixel(shot, 310, 250), pixel(shot, 700, 250));  // the window against the empty screen
    EXPECT_EQ(pixel(shot, 700, 250), "srgb(0,0,0)");
    x({"xdotool", "windowsize", "--sync", window, "620", "300"});
    EXPECT_TRUE(eventually([&] { return geometry() == Size{620, 440}; })) << geometry().height;
    x({"xdotool", "windowsize", window, "620", "640"});
    EXPECT_TRUE(eventually([&] { return geometry() == Size{620, 640}; })) << geometry().height;
    screenshot("tall");
    // Xvfb has no window manager to keep the limit: widened anyway, the views keep
    // their width and draw as before.
    ASSERT_TRUE(settle());
    const std::string narrow = grab(kWindowArea);
    x({"xdotool", "windowsize", window, "800", "640"});
    if (eventually([&] { return geometry().width == 800; })) {
        ASSERT_TRUE(settle());
        EXPECT_EQ(grab(kWindowArea), narrow);
    }
}

TEST_F(SettingsWindowTest, TheClockOpensHistoryAndACopyButtonFillsTheXClipboard) {
    std::ofstream(home.path() / "Library" / "Sivo" / "voice-history.txt")
        << "2025-03-01T10:00:00Z\t较早的一条\n2025-03-02T10:00:00Z\t最新的一条：明天开会\n";
    // Where the buttons are: the same root view laid out here at the window's size.
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    SettingsActions actions;
    actions.loadVoiceHistory = [] {
        return std::vector<VoiceHistoryEntry>{{SystemTime{}, "最新的一条：明天开会"}, {SystemTime{}, "较早的一条"}};
    };
    SettingsView model(actions);
    ui::HostingView host;
    host.setRootBuilder([&] { return model.body(); });
    host.setFrameSize({620, 500});
    const Rect clock = host.rootView()->findAll("help").at(0)->frame();
    model.setInvalidation([&] { host.rebuild(); });
    model.select(SettingsSection::history);
    loop.advance(2);
    Rect copy;
    for (const ui::View* v : host.rootView()->findAll("help"))
        if (static_cast<const ui::HelpView*>(v)->text() == "复制") {
            copy = v->frame();
            break;
        }
    ASSERT_FALSE(copy.isNull());

    launch();
    const fs::path hero = screenshot("hero");
    ASSERT_TRUE(changes([&] { click({clock.midX(), clock.midY()}); }));  // past the springs
    const fs::path history = screenshot("history");
    // The mark has gone from the middle of the hero screen.
    EXPECT_NE(pixel(hero, 300, 230), pixel(history, 300, 230));
    click({copy.midX(), copy.midY()});
    const auto clipboard = [&] { return x({"xclip", "-o", "-selection", "clipboard"}).text; };
    EXPECT_TRUE(eventually([&] { return clipboard() == "最新的一条：明天开会"; })) << clipboard();
}

TEST_F(SettingsWindowTest, TheWheelTurnsTheMeetingDeckAndADeletionFromACardRemovesTheFolder) {
    const fs::path root = home.path() / "Library" / "Sivo" / "Meetings";
    fs::create_directories(root);
    testing::SampleMeetingFolders::writeArchive(root, 10);
    // Where things are: the same root view laid out here at the window's size.
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    MeetingFolderArchive archive(root);
    SettingsActions actions;
    actions.loadMeetings = [&] { return archive.list(); };
    SettingsView model(actions);
    ui::HostingView host;
    host.setRootBuilder([&] { return model.body(); });
    host.setFrameSize({620, 500});
    const Rect nav = frameOf(host, "tap", "会议纪要");
    ASSERT_FALSE(nav.isNull());
    model.setInvalidation([&] { host.rebuild(); });
    model.select(SettingsSection::meeting);
    loop.advance(2);
    const auto tracking = host.rootView()->findAll("pointerTracking");
    ASSERT_EQ(tracking.size(), 1u);
    const Rect deckArea = tracking[0]->frame();
    const Point deckOrigin = deckArea.origin;
    auto& deck = model.meetingSection().deck();
    auto dots = [&] {
        std::vector<Point> out;
        for (const ui::View* v : host.rootView()->findAll("frame"))
            if (v->frame().width() == 6 && v->frame().height() == 6)
                out.push_back({v->frame().midX(), v->frame().midY()});
        return out;
    };
    const auto pageDots = dots();
    ASSERT_EQ(pageDots.size(), 2u);
    deck.scroll().shift(1);
    loop.advance(2);
    const DeckLayout onPage1 = deck.layout(deckArea.size);
    // The first card of the second page, above the next card's edge.
    const Point card{deckOrigin.x + onPage1.center(6).x, deckOrigin.y + onPage1.center(6).y - 40};
    const MeetingRecord doomed = deck.visibleMeetings()[6];
    const ui::PopUpMenu menu(MeetingArchiveCommandItems::items(doomed, nullptr), Rect(card.x, card.y, 0, 0),
                             {620, 500});
    const Rect remove = menu.itemRect(menu.items().size() - 1);
    ui::Alert confirm;
    confirm.messageText = MeetingSection::kDeleteTitle;
    confirm.informativeText = MeetingSection::kDeleteMessage;
    confirm.buttons = {"删除", "取消"};
    const Rect yes = ui::AlertPanel(confirm, {620, 500}).buttonRect(0);

    launch();
    ASSERT_TRUE(changes([&] { click({nav.midX(), nav.midY()}); }));
    x({"xdotool", "mousemove", "--sync", std::to_string(int(card.x)), std::to_string(int(card.y))});
    ASSERT_TRUE(settle());  // the hovered card
    const fs::path before = screenshot("meeting-deck-page-1");
    ASSERT_TRUE(changes([&] { x({"xdotool", "click", "5"}); }));  // one notch down
    const fs::path after = screenshot("meeting-deck-page-2");
    // The current page's dot moved from the first to the second.
    EXPECT_NE(pixel(before, int(pageDots[0].x), int(pageDots[0].y)),
              pixel(after, int(pageDots[0].x), int(pageDots[0].y)));
    EXPECT_NE(pixel(before, int(pageDots[1].x), int(pageDots[1].y)),
              pixel(after, int(pageDots[1].x), int(pageDots[1].y)));
    EXPECT_EQ(pixel(after, int(pageDots[1].x), int(pageDots[1].y)),
              pixel(before, int(pageDots[0].x), int(pageDots[0].y)));

    ASSERT_TRUE(fs::exists(doomed.folder));
    ASSERT_TRUE(changes([&] { x({"xdotool", "click", "3"}); }));
    screenshot("meeting-deck-menu");
    ASSERT_TRUE(changes([&] { click({remove.midX(), remove.midY()}); }));
    screenshot("meeting-deck-confirm");
    click({yes.midX(), yes.midY()});
    EXPECT_TRUE(eventually([&] { return !fs::exists(doomed.folder); }));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 9);
}

TEST_F(SettingsWindowTest, AnOpenedMeetingsCopyButtonPutsTheRawMinutesOnTheXClipboard) {
    const fs::path root = home.path() / "Library" / "Sivo" / "Meetings";
    testing::SampleMeetingFolders::Sample sample;
    sample.minutes = testing::SampleMeetings::weeklyMinutes();
    sample.transcript = testing::SampleMeetings::transcript();
    testing::SampleMeetingFolders::write(root, sample);
    // Where things are: the same root view laid out here, the meeting opened.
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    MeetingFolderArchive archive(root);
    SettingsActions actions;
    actions.loadMeetings = [&] { return archive.list(); };
    SettingsView model(actions);
    ui::HostingView host;
    host.setRootBuilder([&] { return model.body(); });
    host.setFrameSize({620, 500});
    const Rect nav = frameOf(host, "tap", "会议纪要");
    ASSERT_FALSE(nav.isNull());
    model.setInvalidation([&] { host.rebuild(); });
    model.select(SettingsSection::meeting);
    loop.advance(2);
    const auto tracking = host.rootView()->findAll("pointerTracking");
    ASSERT_EQ(tracking.size(), 1u);
    const Rect deckArea = tracking[0]->frame();
    auto& deck = model.meetingSection().deck();
    ASSERT_EQ(deck.visibleMeetings().size(), 1u);
    const Point centre = deck.layout(deckArea.size).center(0);
    const Point card{deckArea.minX() + centre.x, deckArea.minY() + centre.y};
    deck.open(deck.visibleMeetings()[0]);
    loop.advance(2);
    Rect copy;
    for (const ui::View* v : host.rootView()->findAll("help"))
        if (static_cast<const ui::HelpView*>(v)->text() == "复制当前页") copy = v->frame();
    ASSERT_FALSE(copy.isNull());

    launch();
    ASSERT_TRUE(changes([&] { click({nav.midX(), nav.midY()}); }));
    x({"xdotool", "mousemove", "--sync", std::to_string(int(card.x)), std::to_string(int(card.y))});
    ASSERT_TRUE(settle());  // the hovered card
    ASSERT_TRUE(changes([&] { x({"xdotool", "click", "1"}); }));
    screenshot("meeting-detail");
    click({copy.midX(), copy.midY()});
    const auto clipboard = [&] { return x({"xclip", "-o", "-selection", "clipboard"}).text; };
    // The whole Markdown, its title line too.
    EXPECT_TRUE(eventually([&] { return clipboard() == testing::SampleMeetings::weeklyMinutes(); })) << clipboard();
}

TEST_F(SettingsWindowTest, SigningInWithTheMailedCodeShowsTheBalanceAndCtrlSSavesATypedHabit) {
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.signIn("a@b.c", 1234567);
    extraEnv["SIVO_GATEWAY_BASE"] = gateway.baseURL();
    // Where things are: the same root view laid out here, in the same empty home and
    // with the same gateway (its host name is in the section's subtitle).
    std::optional<testing::ScopedEnv> sameHome(std::in_place, "HOME", home.path().c_str());
    std::optional<testing::ScopedEnv> sameGateway(std::in_place, "SIVO_GATEWAY_BASE", gateway.baseURL().c_str());
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    SettingsActions actions;
    auto model = std::make_unique<SettingsView>(actions);
    ui::HostingView host;
    host.setRootBuilder([&] { return model->body(); });
    host.setFrameSize({620, 500});
    const Rect gear = frameOf(host, "help", "账号");
    model->setInvalidation([&] { host.rebuild(); });
    model->select(SettingsSection::account);
    loop.advance(2);
    const Rect email = frameOf(host, "textField", "邮箱");
    const Rect send = frameOf(host, "button", "发送验证码");
    model->accountSection()->codeRequested = true;
    host.rebuild();
    const Rect codeField = frameOf(host, "textField", "6 位验证码");
    const Rect signIn = frameOf(host, "button", "登录");
    model->accountSection()->tokenPresent = true;
    host.rebuild();
    const Rect balance = frameOf(host, "text", "余额");
    model->select(SettingsSection::account);  // back to the hero screen
    loop.advance(2);
    const Rect learnNav = frameOf(host, "tap", "知识库");
    model->select(SettingsSection::learn);
    loop.advance(2);
    const Rect addHabit = frameOf(host, "help", "添加一行");
    model->habitRows.push_back({Uuid::random(), ""});
    host.rebuild();
    const Rect habitField = frameOf(host, "textField", "一条习惯，如「然后那个」是口癖，直接删");
    model.reset();
    sameGateway.reset();
    sameHome.reset();
    for (const Rect& r : {gear, email, send, codeField, signIn, balance, learnNav, addHabit, habitField})
        ASSERT_FALSE(r.isNull());

    const std::string habit = "「然后那个」是口癖，直接删 ✓";
    ASSERT_TRUE(testing::mapCharacters(display, habit)) << "the X server's keyboard map";
    launch();
    ASSERT_TRUE(changes([&] { click({gear.midX(), gear.midY()}); }));
    click({email.midX(), email.midY()});
    x({"xdotool", "type", "--delay", "30", "a@b.c"});
    // The send button counts down the seconds to a new code: the window below its
    // row holds still.
    const Rect belowEmail{0, std::ceil(email.maxY()) + 2, kWindowArea.width(),
                          kWindowArea.maxY() - std::ceil(email.maxY()) - 2};
    // Answered: the code field has appeared.
    ASSERT_TRUE(changes([&] { click({send.midX(), send.midY()}); }, belowEmail));
    const auto asked = [&](const std::string& path) {
        for (const auto& r : gateway.requests())
            if (r["path"] == path) return true;
        return false;
    };
    EXPECT_TRUE(asked("/v1/auth/code"));
    const std::string code = gateway.codeFor("a@b.c");
    ASSERT_EQ(code.size(), 6u) << "no code was mailed";
    click({codeField.midX(), codeField.midY()});
    x({"xdotool", "type", "--delay", "30", code});
    ASSERT_TRUE(settle(belowEmail));
    const fs::path before = screenshot("account-code");
    const fs::path token = home.path() / "Library" / "Sivo" / "credentials" / "sivo-account-token";
    // The balance row carries text at its right end where the code row was, once
    // the query after signing in has been answered and drawn.
    const Rect balanceRow{balance.minX(), std::floor(balance.midY()), 586 - balance.minX(), 1};
    ASSERT_TRUE(changes([&] { click({signIn.midX(), signIn.midY()}); }, balanceRow));
    EXPECT_TRUE(fs::exists(token));
    const fs::path after = screenshot("account-signed-in");
    const auto rowBefore = row(before, int(balance.minX()), 586, int(balance.midY()));
    const auto rowAfter = row(after, int(balance.minX()), 586, int(balance.midY()));
    ASSERT_EQ(rowBefore.size(), rowAfter.size());
    int changed = 0;
    for (std::size_t i = 0; i < rowBefore.size(); ++i) changed += rowBefore[i] != rowAfter[i];
    EXPECT_GT(changed, 12);
    EXPECT_TRUE(asked("/v1/me"));

    ASSERT_TRUE(changes([&] { click({gear.midX(), gear.midY()}); }));
    ASSERT_TRUE(changes([&] { click({learnNav.midX(), learnNav.midY()}); }));
    ASSERT_TRUE(changes([&] { click({addHabit.midX(), addHabit.midY()}); }));
    click({habitField.midX(), habitField.midY()});
    x({"xdotool", "type", "--delay", "50", habit});
    x({"xdotool", "key", "ctrl+s"});
    const fs::path habits = home.path() / "Library" / "Sivo" / "habits.txt";
    std::string saved;
    eventually([&] {
        std::ifstream in(habits);
        saved.assign(std::istreambuf_iterator<char>(in), {});
        return saved.find(habit) != std::string::npos;
    });
    screenshot("learn-saved");
    EXPECT_NE(saved.find(habit + "\n"), std::string::npos) << saved;
}

TEST_F(SettingsWindowTest, ClosingTheWindowEndsTheProgram) {
    launch();
    // The close button leads the transparent header bar in the top-left corner.
    click({22, 20});
    const auto status = waitFor(app, kPatience);
    ASSERT_TRUE(status) << "still running after its window closed";
    EXPECT_EQ(*status, 0);
    app = -1;
}

// Ended by the session (SIGTERM) or Ctrl-C (SIGINT), it takes itself down and exits
// with success instead of dying by the signal.
TEST_F(SettingsWindowTest, TerminationSignalsEndTheProgramCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        window.clear();
        launch();
        ASSERT_EQ(::kill(app, signal), 0);
        const auto status = waitFor(app, kPatience);
        ASSERT_TRUE(status) << "still running after the signal";
        EXPECT_EQ(*status, 0);
        app = -1;
    }
}

// The voice meter above the voice page's keys moves by itself: two screenshots
// half a second apart differ inside the strip and nowhere else.
TEST_F(SettingsWindowTest, OnTheVoicePageOnlyTheMeterMovesBetweenTwoScreenshots) {
    // Where the strip is: the same root view laid out here at the window's size.
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    SettingsView model{SettingsActions{}};
    ui::HostingView host;
    host.setRootBuilder([&] { return model.body(); });
    host.setFrameSize({620, 500});
    model.setInvalidation([&] { host.rebuild(); });
    const Rect nav = frameOf(host, "tap", "输入");
    ASSERT_FALSE(nav.isNull());
    model.select(SettingsSection::input);
    loop.advance(2);
    model.inputSection().pager().go(1);
    loop.advance(2);
    const auto meters = host.rootView()->findAll("voiceMeter");
    ASSERT_EQ(meters.size(), 1u);
    // The part of it inside the window.
    const Rect whole = meters[0]->frame();
    const double left = std::max(whole.minX(), 0.0), right = std::min(whole.maxX(), 620.0);
    ASSERT_GT(right - left, 50);
    const Rect still = belowTheMeter(host);

    launch();
    ASSERT_TRUE(changes([&] { click({nav.midX(), nav.midY()}); }));
    x({"xdotool", "mousemove", "--sync", "300", "300"});
    // One notch down: the voice page.
    ASSERT_TRUE(changes([&] { x({"xdotool", "click", "5"}); }, still));
    // The changed pixels, white on black, and the box around them. A loaded machine
    // may draw no frame within half a second, or finish the page's arrival only after
    // a stall: a few tries, until only the meter moves.
    const std::string diff = (fs::path(SIVO_BINARY_DIR) / "settings-window" / "stage-voice-meter-diff.png").string();
    double changed = 0, w = 0, h = 0, bx = 0, by = 0;
    // Anti-aliased edges may touch the pixel next to the strip's frame.
    const auto insideTheStrip = [&] {
        return bx >= std::floor(left) - 1 && bx + w <= std::ceil(right) + 1 && by >= std::floor(whole.minY()) - 1 &&
               by + h <= std::ceil(whole.maxY()) + 1;
    };
    for (int attempt = 0; attempt < 10 && !(changed > 0 && insideTheStrip()); ++attempt) {
        const fs::path before = screenshot("stage-voice-meter-1");
        std::this_thread::sleep_for(500ms);
        const fs::path after = screenshot("stage-voice-meter-2");
        x({"convert", before.string(), after.string(), "-compose", "difference", "-composite", "-colorspace", "gray",
           "-threshold", "0", diff});
        const std::string count = x({"convert", diff, "-format", "%[fx:mean*w*h]", "info:"}).text;
        changed = std::stod(count.empty() ? "0" : count);
        // WxH+X+Y of the changed pixels, in screen coordinates (the window stands at the origin).
        std::istringstream box(x({"convert", diff, "-format", "%@", "info:"}).text);
        char sep;
        box >> w >> sep >> h >> bx >> by;
    }
    EXPECT_GT(changed, 0) << "nothing moved";
    EXPECT_TRUE(insideTheStrip()) << w << "x" << h << "+" << bx << "+" << by << " outside " << left << "…" << right
                                  << ", " << whole.minY() << "…" << whole.maxY();
}

TEST_F(SettingsWindowTest, AWheelNotchTurnsTheStageAndRightCommandClickedInTheVoiceTabBecomesTheVoiceKey) {
    // Right Command translates by default; the stage would refuse it for voice.
    {
        std::ofstream prefs(home.path() / "Library" / "Sivo" / "preferences.json");
        prefs << R"({"sivo.keys.translate" : "modifier:rightControl"})";
    }
    // Where things are: the same root view laid out here at the window's size.
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    SettingsView model{SettingsActions{}};
    ui::HostingView host;
    host.setRootBuilder([&] { return model.body(); });
    host.setFrameSize({620, 500});
    model.setInvalidation([&] { host.rebuild(); });
    const Rect nav = frameOf(host, "tap", "输入");
    ASSERT_FALSE(nav.isNull());
    model.select(SettingsSection::input);
    loop.advance(2);
    // The current page's pager dot: the first on the typing page.
    Rect firstDot;
    for (const ui::View* v : host.rootView()->findAll("tap"))
        if (v->identity() == "dot-0") firstDot = v->frame();
    ASSERT_FALSE(firstDot.isNull());
    model.inputSection().pager().go(1);
    loop.advance(2);
    const Rect still = belowTheMeter(host);
    ASSERT_FALSE(still.isNull());
    // The stage fills the section under the 52-point top bar; on the voice page the
    // keyboard stands at its corner place.
    const Size stage{620, 500 - 52};
    const StageGeometry voice = StageGeometry::make(stage, 3, 1, 1);
    const KeyCap* command = nullptr;
    for (const KeyCap& cap : KeyCap::keys())
        if (cap.interactive == KeyboardKeyID::commandR()) command = &cap;
    ASSERT_NE(command, nullptr);
    const Rect key = command->rect(voice.keyGridOrigin).offsetBy(0, 52);

    launch();
    ASSERT_TRUE(changes([&] { click({nav.midX(), nav.midY()}); }));
    x({"xdotool", "mousemove", "--sync", "300", "300"});
    ASSERT_TRUE(settle());
    const fs::path before = screenshot("stage-typing");
    // One notch down: the next page.
    ASSERT_TRUE(changes([&] { x({"xdotool", "click", "5"}); }, still));
    const fs::path after = screenshot("stage-voice");
    EXPECT_NE(pixel(before, int(firstDot.midX()), int(firstDot.midY())),
              pixel(after, int(firstDot.midX()), int(firstDot.midY())));

    click({key.midX(), key.midY()});
    const auto stored = [&] {
        std::ifstream prefs(home.path() / "Library" / "Sivo" / "preferences.json");
        std::stringstream text;
        text << prefs.rdbuf();
        return text.str();
    };
    EXPECT_TRUE(eventually([&] { return stored().find("modifier:rightCommand") != std::string::npos; })) << stored();
    screenshot("stage-voice-bound");
    EXPECT_NE(stored().find("\"sivo.keys.voice\""), std::string::npos) << stored();
}

// On the typing page's candidates tab a drag up the glow bar by one step stores
// seven per page; on the voice page the add chip's menu offers a running
// application (a desktop entry of the temporary home whose program runs now), and
// choosing it stores it among the excluded applications.
TEST_F(SettingsWindowTest, TheGlowBarDraggedUpStoresSevenAndTheAddMenuStoresARunningApplication) {
    const fs::path entries = home.path() / ".local" / "share" / "applications";
    fs::create_directories(entries);
    std::ofstream(entries / "sivo-window-notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=0 Notes\nExec=sleep 120\n";
    const pid_t running = spawn({"sleep", "120"}, {});
    ASSERT_GT(running, 0);

    // Where things are: the same root view laid out here at the window's size.
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    SettingsView model{SettingsActions{}};
    ui::HostingView host;
    host.setRootBuilder([&] { return model.body(); });
    model.setInvalidation([&] { host.rebuild(); });
    host.setFrameSize({620, 500});
    auto frameWithText = [&](const std::string& kind, const std::string& text) {
        for (const ui::View* v : host.rootView()->findAll(kind)) {
            std::vector<std::string> texts;
            v->collectTexts(texts);
            if (std::find(texts.begin(), texts.end(), text) != texts.end()) return v->frame();
        }
        return Rect();
    };
    const Rect nav = frameWithText("tap", "输入");
    ASSERT_FALSE(nav.isNull());
    model.select(SettingsSection::input);
    loop.advance(2);
    Rect candidatesTab;
    for (const ui::View* v : host.rootView()->findAll("tap"))
        if (v->identity() == "tab-候选词") candidatesTab = v->frame();
    ASSERT_FALSE(candidatesTab.isNull());
    const Size stage{620, 500 - 52};
    const StageGeometry typing = StageGeometry::make(stage, 3, 0, 0);
    const Rect bar =
        CandidateGlowBar::hitArea(typing.keyboardLeft, typing.boardTop + typing.boardHeight).offsetBy(0, 52);
    model.inputSection().pager().go(1);
    loop.advance(2);
    const Rect add = frameWithText("tap", "添加应用");
    ASSERT_FALSE(add.isNull());
    const Rect still = belowTheMeter(host);
    ASSERT_FALSE(still.isNull());

    launch();
    ASSERT_TRUE(changes([&] { click({nav.midX(), nav.midY()}); }));
    ASSERT_TRUE(changes([&] { click({candidatesTab.midX(), candidatesTab.midY()}); }));
    const int bx = int(bar.midX()), by = int(bar.midY());
    x({"xdotool", "mousemove", "--sync", std::to_string(bx), std::to_string(by)});
    x({"xdotool", "mousedown", "1"});
    for (int dy = 4; dy <= 20; dy += 4) {
        x({"xdotool", "mousemove", "--sync", std::to_string(bx), std::to_string(by - dy)});
        std::this_thread::sleep_for(50ms);
    }
    x({"xdotool", "mouseup", "1"});
    auto stored = [&] {
        std::ifstream prefs(home.path() / "Library" / "Sivo" / "preferences.json");
        std::stringstream text;
        text << prefs.rdbuf();
        auto json = nlohmann::json::parse(text.str(), nullptr, false);
        return json.is_object() ? json : nlohmann::json::object();  // not written yet
    };
    EXPECT_TRUE(eventually([&] { return stored().value("sivo.keyboard.candidatePageSize", "") == "7"; }))
        << stored().dump();
    screenshot("stage-bar-seven");

    // Away from the bar a wheel notch turns to the voice page.
    x({"xdotool", "mousemove", "--sync", "560", "120"});
    ASSERT_TRUE(changes([&] { x({"xdotool", "click", "5"}); }, still));
    ASSERT_TRUE(changes([&] { click({add.midX(), add.midY()}); }, still));
    screenshot("stage-add-menu");
    x({"xdotool", "key", "Down", "Return"});
    EXPECT_TRUE(eventually([&] { return stored().value("sivo.voice.excludedApps", "") == "sivo-window-notes"; }))
        << stored().dump();
    screenshot("stage-app-added");
    ::kill(running, SIGTERM);
    ::waitpid(running, nullptr, 0);
}

}  // namespace
}  // namespace sivo
