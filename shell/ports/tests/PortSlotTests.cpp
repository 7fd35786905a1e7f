#include <gtest/gtest.h>

#include "shell/ports/MeetingRecorder.h"
#include "shell/ports/SelectionTranslator.h"

namespace sivo {
namespace {

struct NamedRecorder final : MeetingRecorder {
    std::string menuTitle() const override { return "结束会议录音"; }
};

TEST(SharedPortSlot, TheBaseUntilAnInstanceIsInstalledAndNullPutsTheBaseBack) {
    EXPECT_EQ(MeetingRecorder::shared().menuTitle(), "开始会议录音…");
    auto installed = std::make_shared<NamedRecorder>();
    MeetingRecorder::setShared(installed);
    EXPECT_EQ(&MeetingRecorder::shared(), installed.get());
    EXPECT_EQ(MeetingRecorder::shared().menuTitle(), "结束会议录音");

    MeetingRecorder::setShared(nullptr);
    EXPECT_EQ(MeetingRecorder::shared().menuTitle(), "开始会议录音…");
}

struct BusyTranslator final : SelectionTranslator {
    bool busy() const override { return true; }
};

TEST(PortFactorySlot, EachControllerGetsItsOwnInstanceAndAFactoryThatFailsGivesTheBase) {
    auto first = SelectionTranslator::make();
    auto second = SelectionTranslator::make();
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->busy());

    int made = 0;
    SelectionTranslator::setFactory([&made] {
        ++made;
        return std::make_shared<BusyTranslator>();
    });
    EXPECT_TRUE(SelectionTranslator::make()->busy());
    EXPECT_TRUE(SelectionTranslator::make()->busy());
    EXPECT_EQ(made, 2);

    SelectionTranslator::setFactory([] { return std::shared_ptr<SelectionTranslator>(); });
    ASSERT_TRUE(SelectionTranslator::make());
    EXPECT_FALSE(SelectionTranslator::make()->busy());
    SelectionTranslator::setFactory(nullptr);
    EXPECT_FALSE(SelectionTranslator::make()->busy());
}

}  // namespace
}  // namespace sivo
