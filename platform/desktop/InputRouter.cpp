#include "platform/desktop/InputRouter.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainLoop.h"
#include "platform/desktop/ScriptedEventStream.h"

namespace sivo {

namespace {

std::shared_ptr<InputRouter>& slot() {
    static std::shared_ptr<InputRouter> router = InputRouter::make();
    return router;
}

}  // namespace

void EventTap::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (auto router = router_.lock()) router->removeInvalidTaps();
}

InputRouter::InputRouter(std::shared_ptr<EventStream> stream, std::shared_ptr<HotKeyBackend> hotKeys)
    : stream_(stream ? std::move(stream) : std::make_shared<ScriptedEventStream>()), hotKeys_(std::move(hotKeys)) {}

std::shared_ptr<InputRouter> InputRouter::make(std::shared_ptr<EventStream> stream,
                                               std::shared_ptr<HotKeyBackend> hotKeys) {
    std::shared_ptr<InputRouter> router(new InputRouter(std::move(stream), std::move(hotKeys)));
    std::weak_ptr<InputRouter> weak = router;
    router->stream_->monitor([weak](InputEvent event) {
        if (auto live = weak.lock()) live->dispatch(std::move(event));
    });
    return router;
}

InputRouter& InputRouter::shared() { return *slot(); }

void InputRouter::setShared(std::shared_ptr<InputRouter> router) { slot() = router ? std::move(router) : make(); }

std::shared_ptr<EventTap> InputRouter::createTap(TapPlacement placement, TapOptions options, std::uint64_t eventMask,
                                                 TapCallback callback) {
    if (refusesTaps_ || !callback) return nullptr;
    auto tap =
        std::make_shared<EventTap>(EventTap::Private{}, weak_from_this(), options, eventMask, std::move(callback));
    if (placement == TapPlacement::headInsert)
        taps_.insert(taps_.begin(), tap);
    else
        taps_.push_back(tap);
    return tap;
}

bool InputRouter::dispatch(InputEvent event) {
    if (event.timestamp() == 0)
        event.setTimestamp(static_cast<std::uint64_t>(std::llround(MainLoop::main().now() * 1e9)));
    if (hotKeys_.take(event)) return false;
    // The taps of this moment; each stays alive (callback and all) until the
    // dispatch returns, even when it is invalidated on the way.
    const std::vector<std::shared_ptr<EventTap>> order = taps_;
    ++dispatching_;
    bool delivered = true;
    for (const auto& tap : order) {
        if (!tap->isEnabled() || !(tap->mask_ & eventMaskBit(event.type()))) continue;
        if (tap->options_ == TapOptions::listenOnly) {
            InputEvent copy = event;
            tap->callback_(copy.type(), copy);
            continue;
        }
        if (tap->callback_(event.type(), event) == TapDisposition::drop) {
            delivered = false;
            break;
        }
    }
    --dispatching_;
    removeInvalidTaps();
    if (!delivered) return false;
    if (application_) application_(event);
    // The monitors of this moment; one taken off on the way is skipped.
    const std::vector<std::shared_ptr<Monitor>> watching = monitors_;
    for (const auto& monitor : watching) {
        if (!(monitor->mask & eventMaskBit(event.type()))) continue;
        if (std::find(monitors_.begin(), monitors_.end(), monitor) == monitors_.end()) continue;
        monitor->handler(event);
    }
    return true;
}

int InputRouter::addGlobalMonitor(std::uint64_t eventMask, MonitorHandler handler) {
    const int token = ++nextMonitor_;
    monitors_.push_back(std::make_shared<Monitor>(Monitor{token, eventMask, std::move(handler)}));
    return token;
}

void InputRouter::removeMonitor(int token) {
    std::erase_if(monitors_, [token](const auto& monitor) { return monitor->token == token; });
}

void InputRouter::post(InputEvent event) { stream_->inject(std::move(event)); }

InputRouter::KeyGrab::~KeyGrab() {
    auto router = router_.lock();
    if (!router) return;
    auto found = router->grabs_.find(keyCode_);
    if (found == router->grabs_.end() || --found->second > 0) return;
    router->grabs_.erase(found);
    router->stream_->ungrabKey(keyCode_);
}

std::shared_ptr<InputRouter::KeyGrab> InputRouter::grabKey(std::uint16_t keyCode) {
    if (grabs_[keyCode]++ == 0) stream_->grabKey(keyCode);
    return std::make_shared<KeyGrab>(weak_from_this(), keyCode);
}

void InputRouter::disableTap(EventTap& tap, bool byUserInput) {
    if (!tap.valid_) return;
    tap.enabled_ = false;
    const std::uint32_t type = byUserInput ? event_type::tapDisabledByUserInput : event_type::tapDisabledByTimeout;
    InputEvent notice;
    notice.setType(type);
    // Keep the tap (and its callback) alive through its own notice.
    const auto keep = std::find_if(taps_.begin(), taps_.end(), [&](const auto& t) { return t.get() == &tap; });
    if (keep == taps_.end()) return;
    const std::shared_ptr<EventTap> held = *keep;
    ++dispatching_;
    held->callback_(type, notice);
    --dispatching_;
    removeInvalidTaps();
}

std::vector<std::shared_ptr<EventTap>> InputRouter::taps() const {
    std::vector<std::shared_ptr<EventTap>> live;
    for (const auto& tap : taps_)
        if (tap->valid_) live.push_back(tap);
    return live;
}

void InputRouter::removeInvalidTaps() {
    if (dispatching_ > 0) return;
    std::vector<std::shared_ptr<EventTap>> gone;
    for (auto it = taps_.begin(); it != taps_.end();) {
        if ((*it)->valid_) {
            ++it;
            continue;
        }
        gone.push_back(*it);
        it = taps_.erase(it);
    }
    // A removed tap lets go of what its callback holds, outside any callback.
    for (auto& tap : gone) tap->callback_ = nullptr;
}

}  // namespace sivo
