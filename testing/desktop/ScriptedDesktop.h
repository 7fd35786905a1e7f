#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/desktop/InputEvent.h"
#include "platform/desktop/ScriptedAccessibility.h"
#include "platform/imk/DocumentClient.h"
#include "platform/ipc/ScriptedApplications.h"

namespace sivo {
class Panel;
}

namespace sivo::testing {

// One application of the scripted desktop: a text document (the input method's
// client when the application is the one typed into), its focused element in the
// accessibility tree, and what it does with Command+C and Command+V.
class ScriptedApp {
public:
    enum class Copy {
        now,        // the selection is on the pasteboard when the key is handled
        late,       // ... `copyDelay` seconds later
        imageOnly,  // an image of it, no text
        never,      // nothing happens
    };

    ScriptedApp(std::int32_t pid, std::string bundleID, std::string name,
                std::shared_ptr<imk::DocumentClient> document);

    std::int32_t pid() const { return pid_; }
    const std::string& bundleID() const { return bundleID_; }
    const std::string& name() const { return name_; }
    const std::shared_ptr<imk::DocumentClient>& document() const { return document_; }
    // Its application in the accessibility tree (hung, browser-like) and its
    // focused element (attributes can be overridden there).
    ScriptedAccessibility::Application& accessibility() const;
    const std::shared_ptr<AccessibleElement>& element() const { return element_; }

    // A text area whose selected text can be set, or static text.
    bool editable = true;
    // The element's role; empty: "AXTextArea" when editable, "AXStaticText" otherwise.
    std::string role;
    // The selection's rectangle as accessibility reports it (origin at the top left
    // of the primary screen); nothing: worked out from the document's layout.
    std::optional<Rect> bounds;
    Copy copy = Copy::now;
    double copyDelay = 0.2;
    // The selected text of an empty selection: "no value" (some applications) or an
    // empty text (most).
    bool noValueWhenNothingSelected = false;

    int copies = 0;  // Command+C presses handled
    int pastes = 0;  // pastes made

    // Makes it browser-like: the tree appears once a switch is set. `chromium` takes
    // both switches, otherwise only "AXManualAccessibility".
    void buildTreeOnDemand(bool chromium = true);

private:
    friend class ScriptedDesktop;
    static void provideAttributes(const std::shared_ptr<ScriptedApp>& app);
    void handleKey(const InputEvent& event, const std::function<void(const std::string&, const std::string&)>& report);
    std::u16string text() const;
    AXRange selection() const;

    std::int32_t pid_;
    std::string bundleID_;
    std::string name_;
    std::shared_ptr<imk::DocumentClient> document_;
    std::shared_ptr<AccessibleElement> element_;
    std::shared_ptr<ScriptedAccessibility> tree_;
};

// The session's applications for tests and tools: each launched application joins
// the workspace and the accessibility tree; key events that pass the session's taps
// reach the frontmost application, whose input method sees them first. Installs a
// fresh workspace and accessibility tree, and itself as the event stream's
// application; puts plain ones back when it goes. Main thread only.
class ScriptedDesktop {
public:
    ScriptedDesktop();
    ~ScriptedDesktop();
    ScriptedDesktop(const ScriptedDesktop&) = delete;
    ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

    // A new running application with its document (a fresh empty one when none).
    ScriptedApp& launch(std::string bundleID, std::shared_ptr<imk::DocumentClient> document = nullptr,
                        std::string name = {});
    ScriptedApp* app(std::string_view bundleID);
    ScriptedApp* front();
    void activate(ScriptedApp& app);

    // The frontmost application's input method: sees each key event first and
    // answers whether it took it.
    std::function<bool(const InputEvent&)> inputMethod;
    // Told what an application did: (bundle identifier, "copy" or "paste", text).
    std::function<void(const std::string& bundleID, const std::string& action, const std::string& text)> onAction;

    // A press of the pointer at `location` (screen points, y up), the mouse moving
    // there: a panel of this program under it takes the click through the window
    // server; otherwise the press (a left mouse down, or a scroll) goes through the
    // session's stream to the application there. The panel that took it, or null.
    Panel* click(Point location);
    Panel* scroll(Point location);

    // What reaches the frontmost application. True when its input method took it.
    bool deliver(const InputEvent& event);

    // The accessibility tree and the running applications it installed.
    ScriptedAccessibility& accessibility() { return *accessibility_; }
    ScriptedApplications& applications() { return *applications_; }

private:
    std::shared_ptr<ScriptedAccessibility> accessibility_ = std::make_shared<ScriptedAccessibility>();
    std::shared_ptr<ScriptedApplications> applications_ = std::make_shared<ScriptedApplications>();
    std::vector<std::shared_ptr<ScriptedApp>> apps_;
    std::int32_t nextPid_ = 501;
};

}  // namespace sivo::testing
