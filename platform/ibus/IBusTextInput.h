#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/imk/CandidateListClient.h"
#include "platform/imk/InputMethodKit.h"

namespace sivo::ibus {

// One IBus input context as a client of the framework layer. Its document is the
// surrounding text the context reports (offsets in characters there, UTF-16 units
// here) with the marked text shown at the selection; a context that reports none
// answers as a client that reports nothing (no selection). What the controller asks
// of the client goes out through the sink, which the engine binds to its context.
class IBusTextInput final : public imk::TextInput, public imk::CandidateListClient {
public:
    struct Sink {
        virtual ~Sink() = default;
        virtual void commitText(const std::string& text) = 0;
        // `offset` characters from the caret (negative: before it), `count` long.
        virtual void deleteSurroundingText(int offset, unsigned count) = 0;
        // The text underlined, the caret `cursor` characters into it.
        virtual void updatePreeditText(const std::string& text, unsigned cursor) = 0;
        virtual void hidePreeditText() = 0;
        // IBus's lookup table, for a panel that draws the candidates.
        virtual void updateLookupTable(const Page& page) = 0;
        virtual void hideLookupTable() = 0;
    };

    explicit IBusTextInput(Sink* sink) : sink_(sink) {}
    // The context went away: calls from now on are dropped (a controller may still
    // hold the client for a moment).
    void detach() { sink_ = nullptr; }
    bool attached() const { return sink_ != nullptr; }

    // The context's surrounding text: caret and anchor in characters.
    void setSurroundingText(const std::string& text, unsigned cursor, unsigned anchor);
    // The caret's rectangle in the layer's screen coordinates (y up).
    void setCaretRect(const Rect& rect) { caretRect_ = rect; }
    void setBundleIdentifier(std::optional<std::string> id) { bundleIdentifier_ = std::move(id); }
    // The context forgot its composition (a click elsewhere, a reset).
    void forgetMarkedText() { marked_.clear(); }

    void insertText(const std::string& text, imk::Range replacementRange) override;
    void setMarkedText(const std::string& text, imk::Range selectionRange, imk::Range replacementRange) override;
    imk::Range selectedRange() override;
    imk::Range markedRange() override;
    std::optional<std::string> substring(imk::Range range) override;
    imk::Index length() override;
    Rect lineHeightRectangle(imk::Index characterIndex) override;
    std::optional<std::string> bundleIdentifier() override { return bundleIdentifier_; }

    // The table goes out only when it changed: a key that leaves the page as it was
    // (a letter the engine declines, a modifier) costs the context no call.
    void showCandidates(const Page& page) override;
    void hideCandidates() override;
    // Whether anyone draws IBus's table (a panel on the bus, or a client that draws
    // it itself). Unread, it is not sent at all: the daemon would take it apart for
    // nobody while the next key waits. Once read, the page of the moment goes out.
    void setTableRead(bool read);
    // A panel's click on the table it was given: the `index`-th candidate of the page
    // it shows, or a page button. A click on nothing (the blank candidate that stands
    // for the next page, a page that is not there, a table since taken back) does
    // nothing.
    void clickCandidate(unsigned index);
    void turnPage(bool backward);

private:
    std::u16string document() const;
    imk::Index selectionStart() const;

    Sink* sink_;
    bool hasSurrounding_ = false;
    std::u16string surrounding_;
    imk::Index caret_16_ = 0;
    imk::Index anchor_16_ = 0;
    std::u16string marked_;
    imk::Range markedSelection_{0, 0};
    Rect caretRect_;
    std::optional<std::string> bundleIdentifier_;
    void sendTable();

    std::optional<Page> table_;       // the controller's page, or none
    std::optional<Page> tableShown_;  // what the context was last given
    bool tableRead_ = true;
};

}  // namespace sivo::ibus
