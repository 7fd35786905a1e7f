#pragma once

#include <memory>
#include <optional>

#include "core/prefs/KeyBindingRegistry.h"
#include "core/prefs/MeetingHotkey.h"
#include "platform/base/Subscription.h"
#include "platform/desktop/HotKeyService.h"
#include "platform/desktop/InputRouter.h"
#include "shell/ports/MeetingHotkeyCenter.h"

namespace sivo::meeting {

// The global meeting hot key: the key the meeting binding names (⌥M unless the
// user chose another), registered with the session's hot keys and registered anew
// whenever the key bindings change; a press toggles the meeting recorder. A
// combination the session refuses is logged and nothing else: the input menu still
// starts a recording. Started once by the input method's start-up. Main thread only.
class MeetingHotkeyCenter final : public sivo::MeetingHotkeyCenter {
public:
    // 'SIVO', 1.
    static constexpr HotKeyService::HotKeyID kHotKeyID{0x5349564F, 1};

    // The session's stream and the user's preferences unless given.
    explicit MeetingHotkeyCenter(std::shared_ptr<InputRouter> router = nullptr,
                                 KeyBindingRegistry registry = KeyBindingRegistry());
    ~MeetingHotkeyCenter() override;
    MeetingHotkeyCenter(const MeetingHotkeyCenter&) = delete;
    MeetingHotkeyCenter& operator=(const MeetingHotkeyCenter&) = delete;

    // Installs the press handler (once), registers the current hot key and follows
    // the key-bindings notification.
    void start() override;

    // The combination registered now; nothing after a refusal.
    const std::optional<MeetingHotkey>& registered() const { return registered_; }

private:
    void registerHotkey(const MeetingHotkey& hotkey);

    std::shared_ptr<InputRouter> router_;
    KeyBindingRegistry registry_;
    std::optional<HotKeyService::HotKeyRef> hotKeyRef_;
    std::optional<HotKeyService::HandlerRef> handlerRef_;
    std::optional<MeetingHotkey> registered_;
    Subscription bindingsObserver_;
};

}  // namespace sivo::meeting
