#include "shell/meeting/MeetingHotkeyCenter.h"

#include "core/prefs/MeetingHotkeyPreferences.h"
#include "platform/base/MainLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/ports/MeetingRecorder.h"

namespace sivo::meeting {

MeetingHotkeyCenter::MeetingHotkeyCenter(std::shared_ptr<InputRouter> router, KeyBindingRegistry registry)
    : router_(router ? std::move(router) : InputRouter::shared().shared_from_this()), registry_(std::move(registry)) {}

MeetingHotkeyCenter::~MeetingHotkeyCenter() {
    auto& hotKeys = router_->hotKeys();
    if (hotKeyRef_) hotKeys.unregisterHotKey(*hotKeyRef_);
    if (handlerRef_) hotKeys.removeHandler(*handlerRef_);
}

void MeetingHotkeyCenter::start() {
    auto& hotKeys = router_->hotKeys();
    if (!handlerRef_) {
        HotKeyService::HandlerRef ref = 0;
        // Only this hot key is registered, so every press is the meeting's.
        const auto status = hotKeys.installHandler(
            hotKeys.dispatcherTarget(),
            [](HotKeyService::HotKeyID) {
                MainLoop::main().post([] { MeetingRecorder::shared().toggle(); });
                return HotKeyService::noErr;
            },
            &ref);
        if (status == HotKeyService::noErr) handlerRef_ = ref;
    }
    registerHotkey(MeetingHotkeyPreferences::hotkey(registry_));
    if (!bindingsObserver_.active()) {
        bindingsObserver_ = DistributedNotificationCenter::shared().addObserver(
            KeyBindingRegistry::keyBindingsDidChange(),
            [this](const std::string&) { registerHotkey(MeetingHotkeyPreferences::hotkey(registry_)); });
    }
}

void MeetingHotkeyCenter::registerHotkey(const MeetingHotkey& hotkey) {
    auto& hotKeys = router_->hotKeys();
    if (hotKeyRef_) {
        hotKeys.unregisterHotKey(*hotKeyRef_);
        hotKeyRef_.reset();
        registered_.reset();
    }
    HotKeyService::HotKeyRef ref = 0;
    const auto status =
        hotKeys.registerHotKey(hotkey.keyCode, hotkey.carbonModifiers, kHotKeyID, hotKeys.dispatcherTarget(), &ref);
    if (status != HotKeyService::noErr) {
        SystemLog::write("Sivo meeting: 热键注册失败 status=" + std::to_string(status) + "（" + hotkey.label + "）");
        return;
    }
    hotKeyRef_ = ref;
    registered_ = hotkey;
}

}  // namespace sivo::meeting
