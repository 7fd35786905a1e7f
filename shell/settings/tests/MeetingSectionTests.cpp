// The meeting section over real meeting folders: the archive lists them, the
// settings process's own processing queue carries out the commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/ui/ViewKit.h"
#include "shell/meeting/CloudMeetingProcessingQueue.h"
#include "shell/meeting/MeetingFolderArchive.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/settings/MeetingSection.h"
#include "support/SettingsTestHome.h"
#include "testing/doubles/RecordingWorkspace.h"
#include "testing/meetings/SampleMeetingFolders.h"
#include "testing/meetings/SampleMeetings.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using Command = MeetingArchiveCommand;
using Phase = MeetingProcessingPhase;
using testing::SampleMeetingFolders;

class MeetingSectionTest : public ::testing::Test {
protected:
    testing::SettingsTestHome home;
    fs::path root = home.dataFolder() / "Meetings";
    std::shared_ptr<testing::RecordingWorkspace> workspace = std::make_shared<testing::RecordingWorkspace>();
    std::vector<MeetingRecord> meetings;
    SettingsActions actions;
    std::unique_ptr<MeetingSection> section;
    ui::HostingView host;
    int loads = 0;

    void SetUp() override {
        fs::create_directories(root);
        Workspace::setShared(workspace);
        CloudMeetingProcessingQueue::Options options;
        options.meetingsRoot = root;
        MeetingProcessingQueue::setShared(std::make_shared<CloudMeetingProcessingQueue>(options));
        MeetingArchive::setShared(std::make_shared<MeetingFolderArchive>(root));
        actions = SettingsActions::live();
        auto load = actions.loadMeetings;
        actions.loadMeetings = [this, load] { return ++loads, load(); };
    }
    void TearDown() override {
        section.reset();
        MeetingArchive::setShared(nullptr);
        MeetingProcessingQueue::setShared(nullptr);
        Workspace::setShared(nullptr);
    }
    void show() {
        meetings = actions.loadMeetings();
        section = std::make_unique<MeetingSection>(meetings, actions, "⌥M");
        section->setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return section->body(); });
        host.setFrameSize({620, 460});
        section->setOnScreen(true);
        home.loop.advance(1);
    }
    const MeetingRecord& named(const std::string& tag) {
        for (const auto& r : meetings)
            if (r.folder.filename().string().ends_with(tag)) return r;
        throw std::runtime_error("no meeting " + tag);
    }
    void press(const std::string& button) {
        ASSERT_TRUE(host.alert());
        const auto& buttons = host.alert()->alert().buttons;
        const auto i = std::find(buttons.begin(), buttons.end(), button) - buttons.begin();
        const Rect r = host.alert()->buttonRect(static_cast<std::size_t>(i));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, {r.midX(), r.midY()}));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, {r.midX(), r.midY()}));
    }
};

TEST_F(MeetingSectionTest, DeletingAsksFirstThenRemovesTheFolderAndTheCardAtOnce) {
    SampleMeetingFolders::Sample a, b;
    a.tag = "aaaa0001";
    b.tag = "bbbb0002";
    b.startedAt = "2025-03-04 10:00";
    const fs::path first = SampleMeetingFolders::write(root, a);
    SampleMeetingFolders::write(root, b);
    show();
    ASSERT_EQ(meetings.size(), 2u);
    section->handle(named("aaaa0001"), Command::deleteMeeting);
    ASSERT_TRUE(host.alert());
    EXPECT_EQ(host.alert()->alert().messageText, "删除整场会议？");
    EXPECT_EQ(host.alert()->alert().informativeText, "本地录音、逐字稿和纪要都会永久删除，无法撤销。");
    // The window takes nothing else meanwhile.
    EXPECT_EQ(host.handle(ui::Event::wheel({300, 300}, -3)), ui::EventDisposition::handled);
    press("取消");
    EXPECT_FALSE(host.alert());
    EXPECT_TRUE(fs::exists(first));
    section->handle(named("aaaa0001"), Command::deleteMeeting);
    host.handle(ui::Event::key(53, "\x1b"));  // Escape chooses 取消
    EXPECT_TRUE(fs::exists(first));
    section->handle(named("aaaa0001"), Command::deleteMeeting);
    press("删除");
    ASSERT_TRUE(home.loop.runUntil([&] { return meetings.size() == 1; }));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(section->deck().meetings().size(), 1u);
    EXPECT_EQ(loads, 1);  // not reloaded
}

TEST_F(MeetingSectionTest, AFailedDeletionSaysWhyAndKeepsTheCard) {
    // A record for a folder outside the meetings root: the queue refuses it.
    SampleMeetingFolders::Sample sample;
    const fs::path folder = SampleMeetingFolders::write(home.dataFolder() / "elsewhere-root", sample);
    show();
    auto record = *MeetingFolderArchive::record(folder);
    meetings.push_back(record);
    section->meetingsChanged();
    section->handle(record, Command::deleteMeeting);
    press("删除");
    ASSERT_TRUE(home.loop.runUntil([&] { return host.alert() != nullptr; }));
    EXPECT_EQ(host.alert()->alert().messageText, "会议删除失败");
    EXPECT_NE(host.alert()->alert().informativeText, "");
    EXPECT_EQ(host.alert()->alert().buttons, std::vector<std::string>{"好"});
    press("好");
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(meetings.size(), 1u);
}

TEST_F(MeetingSectionTest, QueueCommandsReloadTheListAFractionOfASecondLater) {
    SampleMeetingFolders::Sample sample;
    sample.phase = Phase::failedTerminal;
    const fs::path folder = SampleMeetingFolders::write(root, sample);
    show();
    ASSERT_EQ(loads, 1);
    section->handle(meetings[0], Command::retry);
    home.loop.advance(0.1);
    EXPECT_EQ(loads, 1);
    // The queue rewrites meeting.json on its own thread; the reload reads it.
    ASSERT_TRUE(home.loop.runUntil([&] { return !MeetingManifestStore::load(folder)->processing->error; }));
    home.loop.advance(0.05);
    EXPECT_EQ(loads, 2);
    for (Command c : {Command::regenerate, Command::retranscribe}) section->handle(meetings[0], c);
    home.loop.advance(0.15);
    EXPECT_EQ(loads, 4);
}

TEST_F(MeetingSectionTest, OpenDocumentTakesTheMinutesElseTheTranscriptElseTheFolderAndStaysInside) {
    SampleMeetingFolders::Sample both, transcriptOnly, nothing;
    both.tag = "00000001";
    both.minutes = "# 周会\n";
    both.transcript = "逐字稿";
    transcriptOnly.tag = "00000002";
    transcriptOnly.transcript = "逐字稿";
    nothing.tag = "00000003";
    nothing.phase.reset();
    const fs::path a = SampleMeetingFolders::write(root, both);
    const fs::path b = SampleMeetingFolders::write(root, transcriptOnly);
    const fs::path c = SampleMeetingFolders::write(root, nothing);
    show();
    for (const auto& tag : {"00000001", "00000002", "00000003"}) section->handle(named(tag), Command::openDocument);
    EXPECT_EQ(workspace->opened,
              (std::vector<fs::path>{fs::canonical(a / "generations/000001/纪要.md"),
                                     fs::canonical(b / "generations/000001/逐字稿.md"), fs::canonical(c)}));
    // Minutes linked to something outside the meeting are not opened.
    const fs::path launcher = home.dataFolder() / "launcher.desktop";
    std::ofstream(launcher) << "[Desktop Entry]\n";
    MeetingRecord linked = named("00000002");
    linked.noteURL = linked.folder / "纪要.md";
    ASSERT_EQ(::symlink(launcher.c_str(), linked.noteURL->c_str()), 0);
    workspace->opened.clear();
    section->handle(linked, Command::openDocument);
    EXPECT_TRUE(workspace->opened.empty());
    // The folder is shown in the file manager.
    section->handle(named("00000001"), Command::openFolder);
    EXPECT_EQ(workspace->revealed, (std::vector<std::vector<fs::path>>{{a}}));
}

}  // namespace
}  // namespace sivo
