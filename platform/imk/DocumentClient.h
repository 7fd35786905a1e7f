#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/WireFormat.h"

namespace sivo::imk {

// A plain text document that follows the platform's text-view rules for the
// text-input protocol, so that tests see what a real text field would do:
// - marked text replaces the replacement range when one is given, else the marked
//   range, else the selection; an empty marked text unmarks (and, with no marked
//   range, deletes the selection);
// - inserted text replaces the same target and unmarks, the caret after it.
// Every call is reported as one JSON object to `onCall` and kept in `calls()`.
class DocumentClient final : public TextInput {
public:
    explicit DocumentClient(std::optional<std::string> bundleID = std::nullopt, std::string text = "",
                            Range selection = {0, 0});

    void insertText(const std::string& text, Range replacementRange) override;
    void setMarkedText(const std::string& text, Range selectionRange, Range replacementRange) override;
    Range selectedRange() override;
    Range markedRange() override;
    std::optional<std::string> substring(Range range) override;
    Index length() override;
    Rect lineHeightRectangle(Index characterIndex) override;
    std::optional<std::string> bundleIdentifier() override { return bundleID_; }

    // Document state, not reported as calls.
    std::string text() const;
    std::string markedText() const;
    Range selection() const { return selection_; }
    Range marked() const { return marked_; }
    void setText(const std::string& text, Range selection);

    // Where the text lies on screen: the first character's line at `origin` (its
    // lower-left corner, y up), each UTF-16 unit `charWidth` wide. A document that
    // does not report its caret answers with an all-zero rectangle.
    Point origin{200, 600};
    double charWidth = 9;
    double lineHeight = 18;
    bool reportsCaret = true;
    // Lax clients, for the roads that must cope with them: one that reports no
    // selection (its selected range is not found, as some browsers answer), and one
    // that drops inserted text (the call is reported, the document stays).
    bool reportsSelection = true;
    bool ignoresInsertions = false;

    std::function<void(const nlohmann::json&)> onCall;
    const std::vector<nlohmann::json>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

private:
    Range clamp(Range r) const;
    Range target(Range replacement) const;
    void report(nlohmann::json call);

    std::optional<std::string> bundleID_;
    std::u16string text_;
    Range selection_{0, 0};
    Range marked_{NSNotFound, 0};
    std::vector<nlohmann::json> calls_;
};

}  // namespace sivo::imk
