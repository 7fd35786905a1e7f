#include "platform/desktop/KeyInjector.h"

#include "platform/desktop/ScriptedKeyInjector.h"

namespace sivo {

namespace {

std::shared_ptr<KeyInjector>& slot() {
    static std::shared_ptr<KeyInjector> injector = std::make_shared<ScriptedKeyInjector>();
    return injector;
}

}  // namespace

KeyInjector& KeyInjector::shared() { return *slot(); }

void KeyInjector::setShared(std::shared_ptr<KeyInjector> injector) {
    slot() = injector ? std::move(injector) : std::make_shared<ScriptedKeyInjector>();
}

}  // namespace sivo
