#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/imk/CandidateListClient.h"
#include "platform/imk/DocumentClient.h"
#include "platform/imk/KeyCodes.h"
#include "shell/candidate/CandidatePanel.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

// A document whose host draws the candidates itself (a desktop panel).
struct PanelDrawingClient : imk::TextInput, imk::CandidateListClient {
    imk::DocumentClient document{"com.example.editor"};
    std::vector<Page> shown;  // a hidden list is an empty page
    using CandidateListClient::picks_;

    void showCandidates(const Page& page) override { shown.push_back(page); }
    void hideCandidates() override { shown.push_back({}); }

    void insertText(const std::string& text, imk::Range replacement) override {
        document.insertText(text, replacement);
    }
    void setMarkedText(const std::string& text, imk::Range selection, imk::Range replacement) override {
        document.setMarkedText(text, selection, replacement);
    }
    imk::Range selectedRange() override { return document.selectedRange(); }
    imk::Range markedRange() override { return document.markedRange(); }
    std::optional<std::string> substring(imk::Range range) override { return document.substring(range); }
    imk::Index length() override { return document.length(); }
    Rect lineHeightRectangle(imk::Index index) override { return document.lineHeightRectangle(index); }
    std::optional<std::string> bundleIdentifier() override { return document.bundleIdentifier(); }
};

// The input method with one such client, active.
class CandidateListClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ime.session = ime.server->connect(client);
        ime.session->activate();
    }
    testing::ImeHarness ime;
    std::shared_ptr<PanelDrawingClient> client = std::make_shared<PanelDrawingClient>();
};

TEST_F(CandidateListClientTest, GetsThePageTheWindowShowsAndItsHiding) {
    ime.type("nihao");
    ASSERT_TRUE(CandidatePanel::shared().panel().isVisible());
    ASSERT_FALSE(client->shown.empty());
    const auto& page = client->shown.back();
    ASSERT_FALSE(page.candidates.empty());
    EXPECT_EQ(page.candidates[0].label, "1");
    EXPECT_EQ(page.candidates[0].text, "你好");
    EXPECT_EQ(page.highlighted, 0);
    EXPECT_FALSE(page.hasPreviousPage);

    ime.key(imk::keyCode::space, " ");
    EXPECT_EQ(client->document.text(), "你好");
    EXPECT_TRUE(client->shown.back().candidates.empty()) << "the committed composition hides the list";
}

// The client's own list clicked: a page turned and a candidate picked land as on the
// candidate window.
TEST_F(CandidateListClientTest, ItsClicksTurnThePageAndPickACandidate) {
    ime.type("shi");
    ASSERT_FALSE(client->shown.empty());
    const auto first = client->shown.back();
    ASSERT_TRUE(first.hasNextPage);
    ASSERT_TRUE(client->picks_.turnPage && client->picks_.select);
    client->picks_.turnPage(false);
    const auto second = client->shown.back();
    ASSERT_TRUE(second.hasPreviousPage);
    ASSERT_GE(second.candidates.size(), 2u);
    EXPECT_NE(second.candidates[0].text, first.candidates[0].text);

    client->picks_.select(1);
    EXPECT_EQ(client->document.text(), second.candidates[1].text);
    EXPECT_TRUE(client->shown.back().candidates.empty());
}

}  // namespace
}  // namespace sivo
