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
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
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
                                             {"ASAN_OPTIONS", "detect_leaks=0"}};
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
        std::this_thread::sleep_for(500ms);  // the first frame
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
    const fs::path shot = screenshot("default");
    EXPECT_NE(pixel(shot, 310, 250), pixel(shot, 700, 250));  // the window against the empty screen
    EXPECT_EQ(pixel(shot, 700, 250), "srgb(0,0,0)");
    x({"xdotool", "windowsize", "--sync", window, "620", "300"});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(geometry(), (Size{620, 440}));
    x({"xdotool", "windowsize", window, "620", "640"});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(geometry(), (Size{620, 640}));
    screenshot("tall");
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
    click({clock.midX(), clock.midY()});
    std::this_thread::sleep_for(1500ms);  // past the springs
    const fs::path history = screenshot("history");
    // The mark has gone from the middle of the hero screen.
    EXPECT_NE(pixel(hero, 300, 230), pixel(history, 300, 230));
    click({copy.midX(), copy.midY()});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(x({"xclip", "-o", "-selection", "clipboard"}).text, "最新的一条：明天开会");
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
    click({nav.midX(), nav.midY()});
    std::this_thread::sleep_for(1500ms);
    x({"xdotool", "mousemove", "--sync", std::to_string(int(card.x)), std::to_string(int(card.y))});
    std::this_thread::sleep_for(300ms);
    const fs::path before = screenshot("meeting-deck-page-1");
    x({"xdotool", "click", "5"});  // one notch down
    std::this_thread::sleep_for(1500ms);
    const fs::path after = screenshot("meeting-deck-page-2");
    // The current page's dot moved from the first to the second.
    EXPECT_NE(pixel(before, int(pageDots[0].x), int(pageDots[0].y)),
              pixel(after, int(pageDots[0].x), int(pageDots[0].y)));
    EXPECT_NE(pixel(before, int(pageDots[1].x), int(pageDots[1].y)),
              pixel(after, int(pageDots[1].x), int(pageDots[1].y)));
    EXPECT_EQ(pixel(after, int(pageDots[1].x), int(pageDots[1].y)),
              pixel(before, int(pageDots[0].x), int(pageDots[0].y)));

    ASSERT_TRUE(fs::exists(doomed.folder));
    x({"xdotool", "click", "3"});
    std::this_thread::sleep_for(500ms);
    screenshot("meeting-deck-menu");
    click({remove.midX(), remove.midY()});
    std::this_thread::sleep_for(500ms);
    screenshot("meeting-deck-confirm");
    click({yes.midX(), yes.midY()});
    for (int i = 0; i < 50 && fs::exists(doomed.folder); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(doomed.folder));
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
    click({nav.midX(), nav.midY()});
    std::this_thread::sleep_for(1500ms);
    x({"xdotool", "mousemove", "--sync", std::to_string(int(card.x)), std::to_string(int(card.y))});
    std::this_thread::sleep_for(300ms);
    x({"xdotool", "click", "1"});
    std::this_thread::sleep_for(1500ms);
    screenshot("meeting-detail");
    click({copy.midX(), copy.midY()});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(x({"xclip", "-o", "-selection", "clipboard"}).text, testing::SampleMeetings::weeklyMinutes())
        << "the whole Markdown, its title line too";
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
    click({gear.midX(), gear.midY()});
    std::this_thread::sleep_for(1500ms);
    click({email.midX(), email.midY()});
    x({"xdotool", "type", "--delay", "30", "a@b.c"});
    std::this_thread::sleep_for(300ms);
    click({send.midX(), send.midY()});
    std::string code;
    for (int i = 0; i < 50 && code.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        code = gateway.codeFor("a@b.c");
    }
    ASSERT_EQ(code.size(), 6u) << "no code was mailed";
    std::this_thread::sleep_for(300ms);
    click({codeField.midX(), codeField.midY()});
    x({"xdotool", "type", "--delay", "30", code});
    std::this_thread::sleep_for(300ms);
    const fs::path before = screenshot("account-code");
    click({signIn.midX(), signIn.midY()});
    const fs::path token = home.path() / "Library" / "Sivo" / "credentials" / "sivo-account-token";
    for (int i = 0; i < 50 && !fs::exists(token); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(token));
    std::this_thread::sleep_for(1000ms);  // the query and a frame
    const fs::path after = screenshot("account-signed-in");
    // The balance row now carries text at its right end where the code row was.
    const auto rowBefore = row(before, int(balance.minX()), 586, int(balance.midY()));
    const auto rowAfter = row(after, int(balance.minX()), 586, int(balance.midY()));
    ASSERT_EQ(rowBefore.size(), rowAfter.size());
    int changed = 0;
    for (std::size_t i = 0; i < rowBefore.size(); ++i) changed += rowBefore[i] != rowAfter[i];
    EXPECT_GT(changed, 12);
    bool queried = false;
    for (const auto& r : gateway.requests()) queried |= r["path"] == "/v1/me";
    EXPECT_TRUE(queried);

    click({gear.midX(), gear.midY()});
    std::this_thread::sleep_for(1500ms);
    click({learnNav.midX(), learnNav.midY()});
    std::this_thread::sleep_for(1500ms);
    click({addHabit.midX(), addHabit.midY()});
    std::this_thread::sleep_for(300ms);
    click({habitField.midX(), habitField.midY()});
    x({"xdotool", "type", "--delay", "150", habit});
    std::this_thread::sleep_for(500ms);
    x({"xdotool", "key", "ctrl+s"});
    const fs::path habits = home.path() / "Library" / "Sivo" / "habits.txt";
    std::string saved;
    for (int i = 0; i < 30 && saved.find(habit) == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        std::ifstream in(habits);
        saved.assign(std::istreambuf_iterator<char>(in), {});
    }
    screenshot("learn-saved");
    EXPECT_NE(saved.find(habit + "\n"), std::string::npos) << saved;
}

TEST_F(SettingsWindowTest, ClosingTheWindowEndsTheProgram) {
    launch();
    // The close button leads the transparent header bar in the top-left corner.
    click({22, 20});
    const auto status = waitFor(app, 5000ms);
    ASSERT_TRUE(status) << "still running after its window closed";
    EXPECT_EQ(*status, 0);
    app = -1;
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

    launch();
    click({nav.midX(), nav.midY()});
    std::this_thread::sleep_for(1500ms);
    x({"xdotool", "mousemove", "--sync", "300", "300"});
    x({"xdotool", "click", "5"});  // one notch down: the voice page
    std::this_thread::sleep_for(2000ms);
    const fs::path before = screenshot("stage-voice-meter-1");
    std::this_thread::sleep_for(500ms);
    const fs::path after = screenshot("stage-voice-meter-2");
    // The changed pixels, white on black, and the box around them.
    const std::string diff = (fs::path(SIVO_BINARY_DIR) / "settings-window" / "stage-voice-meter-diff.png").string();
    x({"convert", before.string(), after.string(), "-compose", "difference", "-composite", "-colorspace", "gray",
       "-threshold", "0", diff});
    const std::string changed = x({"convert", diff, "-format", "%[fx:mean*w*h]", "info:"}).text;
    EXPECT_GT(std::stod(changed.empty() ? "0" : changed), 0) << "nothing moved";
    // WxH+X+Y of the changed pixels, in screen coordinates (the window stands at the origin).
    std::istringstream box(x({"convert", diff, "-format", "%@", "info:"}).text);
    double w = 0, h = 0, bx = 0, by = 0;
    char sep;
    box >> w >> sep >> h >> bx >> by;
    // Anti-aliased edges may touch the pixel next to the strip's frame.
    EXPECT_GE(bx, std::floor(left) - 1);
    EXPECT_LE(bx + w, std::ceil(right) + 1);
    EXPECT_GE(by, std::floor(whole.minY()) - 1);
    EXPECT_LE(by + h, std::ceil(whole.maxY()) + 1);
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
    const Rect nav = frameOf(host, "tap", "输入");
    ASSERT_FALSE(nav.isNull());
    // The stage fills the section under the 52-point top bar; on the voice page the
    // keyboard stands at its corner place.
    const Size stage{620, 500 - 52};
    const StageGeometry voice = StageGeometry::make(stage, 3, 1, 1);
    const KeyCap* command = nullptr;
    for (const KeyCap& cap : KeyCap::keys())
        if (cap.interactive == KeyboardKeyID::commandR()) command = &cap;
    ASSERT_NE(command, nullptr);
    const Rect key = command->rect(voice.keyGridOrigin).offsetBy(0, 52);
    // The current page's pager dot, under the board's right end on the voice page.
    const StageGeometry typing = StageGeometry::make(stage, 3, 0, 0);
    const Point firstDot{typing.keyboardLeft + 11 - 6.5 * 1.33 - 2.5 * 1.33 + 0.5,
                         52 + typing.boardTop - 79.8 + 15 * 1.33 + 2.5 * 1.33};

    launch();
    click({nav.midX(), nav.midY()});
    std::this_thread::sleep_for(1500ms);
    x({"xdotool", "mousemove", "--sync", "300", "300"});
    const fs::path before = screenshot("stage-typing");
    x({"xdotool", "click", "5"});  // one notch down: the next page
    std::this_thread::sleep_for(1500ms);
    const fs::path after = screenshot("stage-voice");
    EXPECT_NE(pixel(before, int(firstDot.x), int(firstDot.y)), pixel(after, int(firstDot.x), int(firstDot.y)));

    click({key.midX(), key.midY()});
    std::this_thread::sleep_for(500ms);
    screenshot("stage-voice-bound");
    std::ifstream prefs(home.path() / "Library" / "Sivo" / "preferences.json");
    std::stringstream stored;
    stored << prefs.rdbuf();
    EXPECT_NE(stored.str().find("\"sivo.keys.voice\""), std::string::npos) << stored.str();
    EXPECT_NE(stored.str().find("modifier:rightCommand"), std::string::npos) << stored.str();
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

    launch();
    click({nav.midX(), nav.midY()});
    std::this_thread::sleep_for(1500ms);
    click({candidatesTab.midX(), candidatesTab.midY()});
    std::this_thread::sleep_for(500ms);
    const int bx = int(bar.midX()), by = int(bar.midY());
    x({"xdotool", "mousemove", "--sync", std::to_string(bx), std::to_string(by)});
    x({"xdotool", "mousedown", "1"});
    for (int dy = 4; dy <= 20; dy += 4) {
        x({"xdotool", "mousemove", "--sync", std::to_string(bx), std::to_string(by - dy)});
        std::this_thread::sleep_for(50ms);
    }
    x({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(500ms);
    screenshot("stage-bar-seven");
    auto stored = [&] {
        std::ifstream prefs(home.path() / "Library" / "Sivo" / "preferences.json");
        std::stringstream text;
        text << prefs.rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    };
    EXPECT_EQ(stored().value("sivo.keyboard.candidatePageSize", ""), "7") << stored().dump();

    // Away from the bar a wheel notch turns to the voice page.
    x({"xdotool", "mousemove", "--sync", "560", "120"});
    x({"xdotool", "click", "5"});
    std::this_thread::sleep_for(1500ms);
    click({add.midX(), add.midY()});
    std::this_thread::sleep_for(500ms);
    screenshot("stage-add-menu");
    x({"xdotool", "key", "Down", "Return"});
    std::this_thread::sleep_for(500ms);
    screenshot("stage-app-added");
    EXPECT_EQ(stored().value("sivo.voice.excludedApps", ""), "sivo-window-notes") << stored().dump();
    ::kill(running, SIGTERM);
    ::waitpid(running, nullptr, 0);
}

}  // namespace
}  // namespace sivo
