#include "testing/desktop/ScriptedDesktop.h"

#include <algorithm>

#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/desktop/InputRouter.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/WindowServer.h"

namespace sivo::testing {

namespace {

constexpr std::uint16_t kKeyC = 8;
constexpr std::uint16_t kKeyV = 9;
constexpr std::uint64_t kDeviceIndependentModifiers =
    event_flags::alphaShift | event_flags::shift | event_flags::control | event_flags::alternate |
    event_flags::command | event_flags::numericPad | event_flags::secondaryFn;

// A few bytes that stand for an image of the selection.
const std::string kImageBytes("\x89PNG\r\n\x1a\n", 8);

std::u16string slice(const std::u16string& text, AXRange range) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (range.location < 0 || range.length < 0 || range.location > size) return {};
    const std::int64_t length = std::min(range.length, size - range.location);
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(length));
}

}  // namespace

ScriptedApp::ScriptedApp(std::int32_t pid, std::string bundleID, std::string name,
                         std::shared_ptr<imk::DocumentClient> document)
    : pid_(pid),
      bundleID_(std::move(bundleID)),
      name_(std::move(name)),
      document_(std::move(document)),
      element_(std::make_shared<AccessibleElement>(pid)) {}

ScriptedAccessibility::Application& ScriptedApp::accessibility() const { return tree_->application(pid_); }

std::u16string ScriptedApp::text() const { return text::toUtf16(document_->text()); }

AXRange ScriptedApp::selection() const {
    const imk::Range r = document_->selection();
    return AXRange{r.location, r.length};
}

void ScriptedApp::buildTreeOnDemand(bool chromium) {
    auto& app = accessibility();
    app.buildsTreeOnDemand = true;
    app.switches = {"AXManualAccessibility"};
    if (chromium) app.switches.insert("AXEnhancedUserInterface");
}

void ScriptedApp::provideAttributes(const std::shared_ptr<ScriptedApp>& shared) {
    std::weak_ptr<ScriptedApp> weak = shared;
    AccessibleElement& element = *shared->element_;
    auto with = [weak](auto body) {
        return [weak, body](AXAttributeValue& value) -> AXError {
            auto app = weak.lock();
            if (!app) return ax_error::invalidUIElement;
            return body(*app, value);
        };
    };
    element.provide(
        "AXRole", with([](ScriptedApp& app, AXAttributeValue& value) {
            value = text::toUtf16(!app.role.empty() ? app.role : app.editable ? "AXTextArea" : "AXStaticText");
            return ax_error::success;
        }));
    element.provide("AXValue", with([](ScriptedApp& app, AXAttributeValue& value) {
                        value = app.text();
                        return ax_error::success;
                    }));
    element.provide("AXSelectedText", with([](ScriptedApp& app, AXAttributeValue& value) {
                        const AXRange range = app.selection();
                        if (range.length == 0 && app.noValueWhenNothingSelected) return ax_error::noValue;
                        value = slice(app.text(), range);
                        return ax_error::success;
                    }));
    element.provide("AXSelectedTextRange", with([](ScriptedApp& app, AXAttributeValue& value) {
                        value = app.selection();
                        return ax_error::success;
                    }));
    element.provide("AXNumberOfCharacters", with([](ScriptedApp& app, AXAttributeValue& value) {
                        value = static_cast<std::int64_t>(app.text().size());
                        return ax_error::success;
                    }));
    element.provideParameterized("AXStringForRange",
                                 [weak](const AXAttributeValue& parameter, AXAttributeValue& value) {
                                     auto app = weak.lock();
                                     const auto range = axRange(parameter);
                                     if (!app) return ax_error::invalidUIElement;
                                     const std::u16string text = app->text();
                                     if (!range || range->location < 0 || range->length < 0 ||
                                         range->location > static_cast<std::int64_t>(text.size()) ||
                                         range->length > static_cast<std::int64_t>(text.size()) - range->location)
                                         return ax_error::illegalArgument;
                                     value = slice(text, *range);
                                     return ax_error::success;
                                 });
    element.provideParameterized(
        "AXBoundsForRange", [weak](const AXAttributeValue& parameter, AXAttributeValue& value) {
            auto app = weak.lock();
            const auto range = axRange(parameter);
            if (!app) return ax_error::invalidUIElement;
            if (!range) return ax_error::illegalArgument;
            if (app->bounds) {
                value = *app->bounds;
                return ax_error::success;
            }
            // The document's line, turned to top-left coordinates of the primary screen.
            const auto& doc = *app->document_;
            const auto& screens = WindowServer::shared().screens();
            const double top = screens.empty() ? 0 : screens.front().frame.maxY();
            const double x = doc.origin.x + doc.charWidth * static_cast<double>(range->location);
            const double width = doc.charWidth * static_cast<double>(std::max<std::int64_t>(range->length, 1));
            value = Rect(x, top - (doc.origin.y + doc.lineHeight), width, doc.lineHeight);
            return ax_error::success;
        });
    element.makeSettable(
        "AXSelectedText",
        [weak](const AXAttributeValue& value) {
            auto app = weak.lock();
            const auto replacement = axText(value);
            if (!app) return ax_error::invalidUIElement;
            if (!replacement) return ax_error::illegalArgument;
            const AXRange range = app->selection();
            std::u16string text = app->text();
            text.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length),
                         *replacement);
            app->document_->setText(text::fromUtf16(text),
                                    imk::Range{range.location + static_cast<imk::Index>(replacement->size()), 0});
            return ax_error::success;
        },
        [weak] {
            auto app = weak.lock();
            return app && app->editable;
        });
}

void ScriptedApp::handleKey(const InputEvent& event,
                            const std::function<void(const std::string&, const std::string&)>& report) {
    if (event.type() != event_type::keyDown) return;
    if ((event.flags() & kDeviceIndependentModifiers) != event_flags::command) return;
    if (event.keyCode() == kKeyC) {
        ++copies;
        const std::string selected = text::fromUtf16(slice(text(), selection()));
        if (selected.empty() || copy == Copy::never) return;
        auto write = [selected, imageOnly = copy == Copy::imageOnly, report, bundle = bundleID_] {
            auto& pasteboard = Pasteboard::general();
            pasteboard.clearContents();
            if (imageOnly) {
                PasteboardItem image;
                image.setData(pasteboard_type::png, kImageBytes);
                pasteboard.writeObjects({image});
            } else {
                pasteboard.setString(selected);
            }
            if (report) report("copy", imageOnly ? std::string() : selected);
        };
        if (copy == Copy::late)
            MainLoop::main().postAfter(copyDelay, write);
        else
            write();
        return;
    }
    if (event.keyCode() == kKeyV) {
        const auto pasted = Pasteboard::general().string();
        if (!pasted) return;
        ++pastes;
        const AXRange range = selection();
        const std::u16string inserted = text::toUtf16(*pasted);
        std::u16string updated = text();
        updated.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), inserted);
        document_->setText(text::fromUtf16(updated),
                           imk::Range{range.location + static_cast<imk::Index>(inserted.size()), 0});
        if (report) report("paste", *pasted);
    }
}

ScriptedDesktop::ScriptedDesktop() {
    Workspace::setShared(std::make_shared<Workspace>(applications_));
    Accessibility::setShared(accessibility_);
    InputRouter::shared().setApplication([this](const InputEvent& event) { deliver(event); });
}

ScriptedDesktop::~ScriptedDesktop() {
    InputRouter::shared().setApplication(nullptr);
    Accessibility::setShared(nullptr);
    Workspace::setShared(std::make_shared<Workspace>());
}

ScriptedApp& ScriptedDesktop::launch(std::string bundleID, std::shared_ptr<imk::DocumentClient> document,
                                     std::string name) {
    if (!document) document = std::make_shared<imk::DocumentClient>(bundleID);
    if (name.empty()) name = bundleID.substr(bundleID.rfind('.') + 1);
    auto app = std::make_shared<ScriptedApp>(nextPid_++, bundleID, name, std::move(document));
    app->tree_ = accessibility_;
    ScriptedApp::provideAttributes(app);
    applications_->launch({app->pid(), app->bundleID(), app->name()});
    app->accessibility().focused = app->element();
    apps_.push_back(app);
    return *app;
}

ScriptedApp* ScriptedDesktop::app(std::string_view bundleID) {
    for (auto it = apps_.rbegin(); it != apps_.rend(); ++it)
        if ((*it)->bundleID() == bundleID) return it->get();
    return nullptr;
}

ScriptedApp* ScriptedDesktop::front() {
    const auto front = Workspace::shared().frontmostApplication();
    if (!front) return nullptr;
    for (const auto& app : apps_)
        if (app->pid() == front->processIdentifier) return app.get();
    return nullptr;
}

void ScriptedDesktop::activate(ScriptedApp& app) { applications_->activate(app.pid()); }

namespace {

Panel* press(Point location, std::uint32_t type) {
    auto& server = WindowServer::shared();
    if (type == event_type::leftMouseDown) {
        if (Panel* panel = server.click(location)) return panel;
    } else {
        for (Panel* panel : server.visiblePanels())
            if (panel->frame().contains(location)) return panel;
    }
    server.setMouseLocation(location);
    // The stream's events have their origin at the main screen's top left.
    const auto screen = server.mainScreen();
    const double top = screen ? screen->frame.maxY() : 0;
    InputRouter::shared().dispatch(InputEvent::mouse(type, {location.x, top - location.y}));
    return nullptr;
}

}  // namespace

Panel* ScriptedDesktop::click(Point location) { return press(location, event_type::leftMouseDown); }

Panel* ScriptedDesktop::scroll(Point location) { return press(location, event_type::scrollWheel); }

bool ScriptedDesktop::deliver(const InputEvent& event) {
    if (inputMethod && inputMethod(event)) return true;
    ScriptedApp* app = front();
    if (!app) return false;
    app->handleKey(event, [this, bundle = app->bundleID()](const std::string& action, const std::string& text) {
        if (onAction) onAction(bundle, action, text);
    });
    return false;
}

}  // namespace sivo::testing
