#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/imk/InputMethodKit.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// Translates a selection in place. The translation subsystem supplies the working
// translator with setFactory(); this base never takes a selection.
class SelectionTranslator : public PortFactory<SelectionTranslator> {
public:
    virtual ~SelectionTranslator() = default;
    // False when the client's text in `range` is missing or blank.
    virtual bool translate(imk::TextInput& client, imk::Range range, const Rect& caret) {
        (void)client, (void)range, (void)caret;
        return false;
    }
    virtual void translateFallback(const std::string& text, imk::TextInput& client, const Rect& caret) {
        (void)text, (void)client, (void)caret;
    }
    // Whether a translation runs; cancel() stops and drops it.
    virtual bool busy() const { return false; }
    virtual void cancel() {}
};

}  // namespace sivo
