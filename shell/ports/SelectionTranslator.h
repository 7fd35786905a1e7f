#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/imk/InputMethodKit.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// Translates a selection in place, one translation at a time per input controller.
// The translation subsystem supplies the working translator with setFactory(); this
// base never takes a selection.
class SelectionTranslator : public PortFactory<SelectionTranslator> {
public:
    virtual ~SelectionTranslator() = default;
    // The client's selection `range` through the input method. False when the text
    // there is missing or blank (the gesture goes on); true when taken, or while a
    // translation runs.
    virtual bool translate(const std::shared_ptr<imk::TextInput>& client, imk::Range range, const Rect& caret) {
        (void)client, (void)range, (void)caret;
        return false;
    }
    // A selection found through accessibility (`text` as probed); nothing while a
    // translation runs.
    virtual void translateFallback(const std::string& text, const std::shared_ptr<imk::TextInput>& client,
                                   const Rect& caret) {
        (void)text, (void)client, (void)caret;
    }
    // Whether a translation runs; cancel() stops and drops it.
    virtual bool busy() const { return false; }
    virtual void cancel() {}
};

}  // namespace sivo
