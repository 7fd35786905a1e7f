#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ipc/LocalPasteboard.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/PasteboardLock.h"

namespace sivo {
namespace {

PasteboardItem richItem() {
    PasteboardItem item;
    item.setString("plain");
    item.setData(pasteboard_type::html, "<b>plain</b>");
    item.setData(pasteboard_type::png, std::string("\x89PNG\0\1", 6));
    return item;
}

TEST(Pasteboard, ItemsKeepEveryTypeAndTheSnapshotPutsThemAllBack) {
    LocalPasteboard board;
    int lazyReads = 0;
    PasteboardItem lazy;
    lazy.setDataProvider(pasteboard_type::rtf, [&]() -> std::optional<std::string> {
        ++lazyReads;
        return "{\\rtf1 lazy}";
    });
    board.clearContents();
    board.writeObjects({richItem(), lazy});
    ASSERT_EQ(board.pasteboardItems().size(), 2u);
    EXPECT_EQ(board.pasteboardItems()[0].types(),
              (std::vector<std::string>{"public.utf8-plain-text", "public.html", "public.png"}));
    EXPECT_EQ(board.string(), "plain");

    const auto snapshot = board.snapshot();
    EXPECT_EQ(lazyReads, 1) << "lazily provided data is read when the snapshot is taken";
    const auto before = board.changeCount();
    board.clearContents();
    board.setString("borrowed");
    EXPECT_EQ(board.pasteboardItems().size(), 1u);
    board.restore(snapshot);
    EXPECT_GT(board.changeCount(), before);
    ASSERT_EQ(board.pasteboardItems().size(), 2u);
    EXPECT_EQ(board.pasteboardItems()[0], richItem());
    EXPECT_EQ(board.pasteboardItems()[1].data(pasteboard_type::rtf), "{\\rtf1 lazy}");
    EXPECT_EQ(lazyReads, 1) << "the restored copy holds the bytes themselves";

    // An empty snapshot leaves the pasteboard empty.
    const auto count = board.changeCount();
    board.restore({});
    EXPECT_TRUE(board.pasteboardItems().empty());
    EXPECT_EQ(board.string(), std::nullopt);
    EXPECT_GT(board.changeCount(), count);
}

TEST(Pasteboard, EveryChangeRaisesTheCountAndPlainTextIsWrittenThrough) {
    LocalPasteboard board;
    std::vector<std::string> written;
    board.setWriteThrough([&](const std::string& text) { written.push_back(text); });
    const auto start = board.changeCount();
    EXPECT_EQ(board.clearContents(), start + 1);
    board.setString("one");
    EXPECT_EQ(board.changeCount(), start + 2);
    PasteboardItem image;
    image.setData(pasteboard_type::png, "img");
    board.restore({image});
    board.restore({PasteboardItem::withString("two")});
    EXPECT_EQ(written, (std::vector<std::string>{"one", "two"})) << "an image-only restore writes no text through";
}

// Each holder records when it got the pasteboard and gives it back after `hold`.
struct Holder {
    std::vector<std::string>& log;
    ManualMainLoop& loop;
    std::string name;
    double hold;
    void operator()(PasteboardLock::Lease lease) const {
        log.push_back(name + "+" + std::to_string(int(loop.now() * 1000)));
        auto shared = std::make_shared<PasteboardLock::Lease>(std::move(lease));
        loop.postAfter(hold, [shared, log = &log, name = name, loop = &loop] {
            log->push_back(name + "-" + std::to_string(int(loop->now() * 1000)));
            shared->release();
        });
    }
};

TEST(PasteboardLock, TurnsAreGrantedOnTheLoopFirstComeFirstServed) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    PasteboardLock lock;
    std::vector<std::string> log;
    lock.acquire(Holder{log, loop, "copy", 0.48});
    EXPECT_TRUE(log.empty()) << "never granted inside acquire";
    EXPECT_TRUE(lock.isHeld());
    loop.advance(0.1);
    lock.acquire(Holder{log, loop, "paste", 0.4});
    lock.acquire(Holder{log, loop, "voice", 0});
    EXPECT_EQ(lock.waiting(), 2u);
    loop.advance(2);
    EXPECT_EQ(log,
              (std::vector<std::string>{"copy+0", "copy-480", "paste+480", "paste-880", "voice+880", "voice-880"}));
    EXPECT_FALSE(lock.isHeld());
}

TEST(PasteboardLock, ADroppedLeaseGivesTheTurnBackOnceAndAnOldLeaseNeverReleasesANewTurn) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    PasteboardLock lock;
    PasteboardLock::Lease kept;
    std::vector<int> granted;
    lock.acquire([&](PasteboardLock::Lease lease) {
        granted.push_back(1);
        kept = std::move(lease);
    });
    lock.acquire([&](PasteboardLock::Lease) { granted.push_back(2); });  // dropped at once
    lock.acquire([&](PasteboardLock::Lease lease) {
        granted.push_back(3);
        kept = std::move(lease);  // releases nothing: 1's turn ended already
    });
    loop.runUntilIdle();
    EXPECT_EQ(granted, (std::vector<int>{1}));
    EXPECT_TRUE(kept.held());
    PasteboardLock::Lease first = std::move(kept);
    first.release();
    first.release();
    loop.runUntilIdle();
    EXPECT_EQ(granted, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(lock.isHeld()) << "the third caller holds its turn";
    kept.release();
    EXPECT_FALSE(lock.isHeld());
}

}  // namespace
}  // namespace sivo
