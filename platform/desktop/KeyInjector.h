#pragma once

#include <memory>

namespace sivo {

// The keys the program presses for the user in the frontmost application: its copy
// and paste commands, marked as the program's own. Main thread only.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // The one the program's composition root installed; setShared(nullptr) puts
    // back a ScriptedKeyInjector.
    static KeyInjector& shared();
    static void setShared(std::shared_ptr<KeyInjector> injector);

    // The application copies its selection to the pasteboard.
    virtual void copy() = 0;
    // The application pastes the pasteboard over its selection.
    virtual void paste() = 0;
};

}  // namespace sivo
