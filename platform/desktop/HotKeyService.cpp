#include "platform/desktop/HotKeyService.h"

#include "platform/base/MainLoop.h"
#include "platform/desktop/LocalHotKeyBackend.h"

namespace sivo {

namespace {
constexpr std::uint32_t kMatched =
    HotKeyService::cmdKey | HotKeyService::shiftKey | HotKeyService::optionKey | HotKeyService::controlKey;
}

HotKeyService::HotKeyService(std::shared_ptr<HotKeyBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_shared<LocalHotKeyBackend>()) {}

HotKeyService::~HotKeyService() {
    for (const auto& [ref, hotKey] : hotKeys_) backend_->release(hotKey.keyCode, hotKey.modifiers);
}

std::uint32_t HotKeyService::modifiersOf(std::uint64_t eventFlags) {
    std::uint32_t modifiers = 0;
    if (eventFlags & event_flags::command) modifiers |= cmdKey;
    if (eventFlags & event_flags::shift) modifiers |= shiftKey;
    if (eventFlags & event_flags::alphaShift) modifiers |= alphaLock;
    if (eventFlags & event_flags::alternate) modifiers |= optionKey;
    if (eventFlags & event_flags::control) modifiers |= controlKey;
    return modifiers;
}

HotKeyService::Status HotKeyService::installHandler(EventTarget target, Handler handler, HandlerRef* handlerRef) {
    if (!handler || !handlerRef || target == 0 || target >= nextTarget_) return paramErr;
    *handlerRef = nextRef_++;
    handlers_[*handlerRef] = {target, std::make_shared<Handler>(std::move(handler))};
    return noErr;
}

HotKeyService::Status HotKeyService::removeHandler(HandlerRef handlerRef) {
    return handlers_.erase(handlerRef) ? noErr : paramErr;
}

HotKeyService::Status HotKeyService::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id,
                                                    EventTarget target, HotKeyRef* hotKeyRef) {
    if (!hotKeyRef || target == 0 || target >= nextTarget_ || keyCode > 0xFFFF) return paramErr;
    if (!backend_->grab(keyCode, modifiers)) return eventHotKeyExistsErr;
    *hotKeyRef = nextRef_++;
    hotKeys_[*hotKeyRef] = {keyCode, modifiers, id, target};
    return noErr;
}

HotKeyService::Status HotKeyService::unregisterHotKey(HotKeyRef hotKeyRef) {
    auto found = hotKeys_.find(hotKeyRef);
    if (found == hotKeys_.end()) return eventHotKeyInvalidErr;
    backend_->release(found->second.keyCode, found->second.modifiers);
    hotKeys_.erase(found);
    return noErr;
}

const HotKeyService::Registration* HotKeyService::match(const InputEvent& event) const {
    const std::uint32_t pressed = modifiersOf(event.flags());
    for (const auto& [ref, hotKey] : hotKeys_) {
        if (hotKey.keyCode != event.keyCode()) continue;
        // Caps Lock counts only for a combination that asks for it.
        if ((hotKey.modifiers & kMatched) != (pressed & kMatched)) continue;
        if ((hotKey.modifiers & alphaLock) && !(pressed & alphaLock)) continue;
        return &hotKey;
    }
    return nullptr;
}

bool HotKeyService::take(const InputEvent& event) {
    if (event.type() == event_type::keyUp) return held_.erase(event.keyCode()) > 0;
    if (event.type() != event_type::keyDown) return false;
    const Registration* hotKey = match(event);
    if (!hotKey) return held_.count(event.keyCode()) > 0;  // a repeat after the modifiers went
    const bool repeat = event.integerValueField(event_field::keyboardEventAutorepeat) != 0;
    const bool fresh = held_.insert(event.keyCode()).second;
    if (fresh || !repeat) {
        const EventTarget target = hotKey->target;
        const HotKeyID id = hotKey->id;
        std::weak_ptr<bool> alive = alive_;
        MainLoop::main().post([this, alive, target, id] {
            if (alive.lock()) deliver(target, id);
        });
    }
    return true;
}

void HotKeyService::deliver(EventTarget target, HotKeyID id) {
    // The handlers of this moment, in the order they were installed; one may remove
    // itself or another while it runs.
    std::vector<std::shared_ptr<Handler>> chain;
    for (const auto& [ref, installed] : handlers_)
        if (installed.target == target) chain.push_back(installed.handler);
    for (const auto& handler : chain) {
        if ((*handler)(id) != eventNotHandledErr) return;
    }
}

}  // namespace sivo
