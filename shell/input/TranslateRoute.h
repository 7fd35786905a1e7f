#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/keys/TranslateInputMode.h"
#include "platform/base/MainLoop.h"
#include "platform/imk/InputMethodKit.h"
#include "shell/ports/SelectionTranslator.h"

namespace sivo {

// The input method's own translate road of one input controller: where a fired
// translate gesture goes (the selection translated in place, or translate-while-
// typing toggled), the effects of the translate-while-typing machine, and the mode
// chip. The controller keeps the keys and the client; it hands the route two
// actions. Main thread only.
class TranslateRoute {
public:
    struct Actions {
        // Refreshes the marked text and the candidate window on the client.
        std::function<void(imk::TextInput&)> refresh;
        // Inserts text into the client in place of the marked text.
        std::function<void(imk::TextInput&, const std::string&)> commit;
        // The controller's client now, for a translation that ends later.
        std::function<std::shared_ptr<imk::TextInput>()> client;
    };

    explicit TranslateRoute(Actions actions);
    ~TranslateRoute();
    TranslateRoute(const TranslateRoute&) = delete;
    TranslateRoute& operator=(const TranslateRoute&) = delete;

    const TranslateInputMode& mode() const { return mode_; }
    TranslateInputMode& mode() { return mode_; }

    // A fired gesture; true when this road claims it, false when it is left to the
    // lookup card. `composing`: the engine holds a composition.
    bool translateFire(const std::shared_ptr<imk::TextInput>& client, bool composing);
    // Carries out an effect; returns whether the key behind it is consumed.
    bool applyTranslateEffect(const TranslateInputMode::Effect& effect, imk::TextInput& client);
    // A key down the engine declined while the mode is on: Return and keypad Enter
    // translate, Delete edits the draft, Escape leaves, text is appended. False when
    // the key goes on to the client.
    bool handleDeclinedKey(const imk::Event& event, imk::TextInput& client);
    // The mode chip: pinned while the mode is on.
    void syncModeChip();
    // The client lost focus: the translations stop and the mode is off.
    void reset();
    // Whether the mode's draft is being translated.
    bool modeTranslating() const { return modeTask_.has_value(); }

    // The event's characters when they are text to type (no Command or Control, no
    // control or function-key characters).
    static std::optional<std::string> insertableText(const imk::Event& event);

private:
    // Starts translating the mode's draft; a notice for the chip when it cannot.
    std::optional<std::string> beginModeTranslate(const std::string& text);
    void cancelModeTranslate();

    struct ModeTask {
        std::uint64_t id;
        CancellationSource cancel;
    };

    Actions actions_;
    TranslateInputMode mode_;
    std::shared_ptr<SelectionTranslator> selectionTranslator_;
    std::optional<ModeTask> modeTask_;
    std::uint64_t nextModeTask_ = 0;
    // Held weakly by a translation that ends after the route is gone.
    std::shared_ptr<TranslateRoute*> self_;
};

}  // namespace sivo
