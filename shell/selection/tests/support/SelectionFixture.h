#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/prefs/DebugTrace.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/LocalAccessibilityTrust.h"
#include "platform/ipc/LocalPasteboard.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/WindowServer.h"
#include "shell/selection/AXSelectionReader.h"
#include "testing/desktop/ScriptedDesktop.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo::testing {

// A trusted process with the working reader over a scripted desktop, on a virtual
// clock, with a data folder of its own for the debug log.
class SelectionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) previousHome_ = home;
        ::setenv("HOME", home.path().c_str(), 1);
        std::error_code error;
        paths::ensureDataFolder(error);
        AccessibilityTrust::setShared(trust);
        Pasteboard::setShared(localPasteboard);
        InputRouter::setShared(nullptr);
        desktop = std::make_unique<ScriptedDesktop>();
        reader = selection::AXSelectionReader::create();
        sivo::AXSelectionReader::setShared(reader);
        WindowServer::shared().reset();
    }
    void TearDown() override {
        sivo::AXSelectionReader::setShared(nullptr);
        desktop.reset();
        AccessibilityTrust::setShared(nullptr);
        Pasteboard::setShared(nullptr);
        if (previousHome_)
            ::setenv("HOME", previousHome_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

    // A frontmost editor with `text`, `selection` selected.
    ScriptedApp& editor(const std::string& text, imk::Range selection,
                        const std::string& bundle = "com.apple.TextEdit") {
        auto document = std::make_shared<imk::DocumentClient>(bundle, text, selection);
        ScriptedApp& app = desktop->launch(bundle, document);
        desktop->activate(app);
        return app;
    }

    // The debug log's messages, without their time stamps.
    std::vector<std::string> traced() const {
        std::vector<std::string> messages;
        for (const auto& line : text::splitLines(readFile(DebugTrace::url())))
            messages.push_back(line.size() > 19 ? line.substr(19) : line);
        return messages;
    }
    bool traced(const std::string& message) const {
        const auto all = traced();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

    TempFolder home;
    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
    std::shared_ptr<LocalAccessibilityTrust> trust = std::make_shared<LocalAccessibilityTrust>(true);
    std::shared_ptr<LocalPasteboard> localPasteboard = std::make_shared<LocalPasteboard>();
    std::unique_ptr<ScriptedDesktop> desktop;
    std::shared_ptr<selection::AXSelectionReader> reader;

private:
    std::optional<std::string> previousHome_;
};

}  // namespace sivo::testing
