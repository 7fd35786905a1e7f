#include "platform/imk/DocumentClient.h"

#include <algorithm>

#include "platform/base/Text.h"

namespace sivo::imk {

using nlohmann::json;

DocumentClient::DocumentClient(std::optional<std::string> bundleID, std::string text, Range selection)
    : bundleID_(std::move(bundleID)) {
    setText(text, selection);
}

void DocumentClient::setText(const std::string& text, Range selection) {
    text_ = text::toUtf16(text);
    marked_ = {NSNotFound, 0};
    selection_ = clamp(selection);
}

Range DocumentClient::clamp(Range r) const {
    const Index size = static_cast<Index>(text_.size());
    if (r.location == NSNotFound) return {size, 0};
    const Index location = std::clamp<Index>(r.location, 0, size);
    const Index length = r.length == NSNotFound ? 0 : std::clamp<Index>(r.length, 0, size - location);
    return {location, length};
}

Range DocumentClient::target(Range replacement) const {
    if (replacement.location != NSNotFound) return clamp(replacement);
    if (marked_.location != NSNotFound) return marked_;
    return selection_;
}

void DocumentClient::report(json call) {
    calls_.push_back(call);
    if (onCall) onCall(call);
}

void DocumentClient::insertText(const std::string& text, Range replacementRange) {
    report({{"call", "insertText"}, {"text", text}, {"replacement", wire::encode(replacementRange)}});
    if (ignoresInsertions) return;
    const Range where = target(replacementRange);
    const std::u16string inserted = text::toUtf16(text);
    text_.replace(static_cast<std::size_t>(where.location), static_cast<std::size_t>(where.length), inserted);
    marked_ = {NSNotFound, 0};
    selection_ = {where.location + static_cast<Index>(inserted.size()), 0};
}

void DocumentClient::setMarkedText(const std::string& text, Range selectionRange, Range replacementRange) {
    report({{"call", "setMarkedText"},
            {"text", text},
            {"selection", wire::encode(selectionRange)},
            {"replacement", wire::encode(replacementRange)}});
    const Range where = target(replacementRange);
    const std::u16string marked = text::toUtf16(text);
    text_.replace(static_cast<std::size_t>(where.location), static_cast<std::size_t>(where.length), marked);
    const Index size = static_cast<Index>(marked.size());
    marked_ = marked.empty() ? Range{NSNotFound, 0} : Range{where.location, size};
    Index in = selectionRange.location == NSNotFound ? size : std::clamp<Index>(selectionRange.location, 0, size);
    Index span = selectionRange.length == NSNotFound ? 0 : std::clamp<Index>(selectionRange.length, 0, size - in);
    selection_ = {where.location + in, span};
}

Range DocumentClient::selectedRange() { return reportsSelection ? selection_ : Range{NSNotFound, 0}; }
Range DocumentClient::markedRange() { return marked_; }

std::optional<std::string> DocumentClient::substring(Range range) {
    const Index size = static_cast<Index>(text_.size());
    if (range.location == NSNotFound || range.location < 0 || range.location > size || range.length < 0)
        return std::nullopt;
    const Index length = std::min(range.length, size - range.location);
    return text::fromUtf16(
        std::u16string_view(text_).substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(length)));
}

Index DocumentClient::length() { return static_cast<Index>(text_.size()); }

Rect DocumentClient::lineHeightRectangle(Index characterIndex) {
    if (!reportsCaret) return Rect{};
    // The index counts from the start of the marked text (or the caret when nothing is marked).
    const Index start = marked_.location != NSNotFound ? marked_.location : selection_.location;
    const Index index = characterIndex == NSNotFound ? 0 : std::max<Index>(characterIndex, 0);
    return Rect(origin.x + charWidth * static_cast<double>(start + index), origin.y, charWidth, lineHeight);
}

std::string DocumentClient::text() const { return text::fromUtf16(text_); }

std::string DocumentClient::markedText() const {
    if (marked_.location == NSNotFound) return "";
    return text::fromUtf16(std::u16string_view(text_).substr(static_cast<std::size_t>(marked_.location),
                                                             static_cast<std::size_t>(marked_.length)));
}

}  // namespace sivo::imk
