#include "platform/ibus/IBusTextInput.h"

#include <algorithm>

#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"

namespace sivo::ibus {
namespace {

using imk::Index;
using imk::NSNotFound;
using imk::Range;

// UTF-16 offset of the `chars`-th character.
Index unitsBefore(const std::u16string& text, Index chars) {
    Index units = 0;
    for (Index seen = 0; seen < chars && units < static_cast<Index>(text.size()); ++seen) {
        const char16_t c = text[static_cast<std::size_t>(units)];
        units += (c >= 0xD800 && c <= 0xDBFF && units + 1 < static_cast<Index>(text.size())) ? 2 : 1;
    }
    return units;
}

// Characters in the first `units` UTF-16 units.
Index charsBefore(const std::u16string& text, Index units) {
    Index chars = 0;
    const Index end = std::min<Index>(units, static_cast<Index>(text.size()));
    for (Index i = 0; i < end; ++i) {
        const char16_t c = text[static_cast<std::size_t>(i)];
        if (!(c >= 0xDC00 && c <= 0xDFFF)) ++chars;
    }
    return chars;
}

}  // namespace

void IBusTextInput::setSurroundingText(const std::string& text, unsigned cursor, unsigned anchor) {
    hasSurrounding_ = true;
    surrounding_ = text::toUtf16(text);
    caret_16_ = unitsBefore(surrounding_, cursor);
    anchor_16_ = unitsBefore(surrounding_, anchor);
}

Index IBusTextInput::selectionStart() const {
    return hasSurrounding_ ? std::min(caret_16_, anchor_16_) : 0;
}

std::u16string IBusTextInput::document() const {
    if (!hasSurrounding_) return marked_;
    const auto start = static_cast<std::size_t>(selectionStart());
    if (marked_.empty()) return surrounding_;
    const auto end = static_cast<std::size_t>(std::max(caret_16_, anchor_16_));
    return surrounding_.substr(0, start) + marked_ + surrounding_.substr(end);
}

void IBusTextInput::insertText(const std::string& text, Range replacementRange) {
    if (!sink_) {
        SystemLog::write("Sivo ibus: text for a context that is gone dropped");
        return;
    }
    const Range marked = markedRange();
    const bool replacesCurrent = replacementRange.location == NSNotFound || replacementRange == marked;
    if (!replacesCurrent) {
        if (!hasSurrounding_ || !marked_.empty()) {
            SystemLog::write("Sivo ibus: a replacement range without surrounding text; inserted at the caret");
        } else {
            // The range in the context's characters, measured from its caret.
            const Index size = static_cast<Index>(surrounding_.size());
            const Index from = std::clamp<Index>(replacementRange.location, 0, size);
            const Index to = std::clamp<Index>(from + std::max<Index>(replacementRange.length, 0), from, size);
            const Index fromChars = charsBefore(surrounding_, from);
            const Index toChars = charsBefore(surrounding_, to);
            const Index caretChars = charsBefore(surrounding_, caret_16_);
            if (toChars > fromChars)
                sink_->deleteSurroundingText(static_cast<int>(fromChars - caretChars),
                                             static_cast<unsigned>(toChars - fromChars));
            // Until the context reports again, the document is what it will be.
            const std::u16string inserted = text::toUtf16(text);
            surrounding_.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), inserted);
            caret_16_ = anchor_16_ = from + static_cast<Index>(inserted.size());
            sink_->commitText(text);
            return;
        }
    }
    const bool wasMarked = !marked_.empty();
    if (hasSurrounding_) {
        const Index start = selectionStart();
        const Index end = std::max(caret_16_, anchor_16_);
        const std::u16string inserted = text::toUtf16(text);
        surrounding_.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), inserted);
        caret_16_ = anchor_16_ = start + static_cast<Index>(inserted.size());
    }
    marked_.clear();
    // The text first: the application is waiting for it. The preedit it replaces
    // is not part of the text, so taking it away after changes nothing.
    sink_->commitText(text);
    if (wasMarked) sink_->hidePreeditText();
}

void IBusTextInput::setMarkedText(const std::string& text, Range selectionRange, Range) {
    if (!sink_) return;
    const bool wasMarked = !marked_.empty();
    marked_ = text::toUtf16(text);
    const Index size = static_cast<Index>(marked_.size());
    const Index in = selectionRange.location == NSNotFound ? size : std::clamp<Index>(selectionRange.location, 0, size);
    const Index span =
        selectionRange.length == NSNotFound ? 0 : std::clamp<Index>(selectionRange.length, 0, size - in);
    markedSelection_ = {in, span};
    if (marked_.empty()) {
        if (wasMarked) sink_->hidePreeditText();
        return;
    }
    sink_->updatePreeditText(text, static_cast<unsigned>(charsBefore(marked_, in)));
}

Range IBusTextInput::selectedRange() {
    if (!hasSurrounding_) return {NSNotFound, 0};
    if (!marked_.empty()) return {selectionStart() + markedSelection_.location, markedSelection_.length};
    return {selectionStart(), std::max(caret_16_, anchor_16_) - selectionStart()};
}

Range IBusTextInput::markedRange() {
    if (marked_.empty()) return {NSNotFound, 0};
    return {selectionStart(), static_cast<Index>(marked_.size())};
}

std::optional<std::string> IBusTextInput::substring(Range range) {
    const std::u16string text = document();
    const Index size = static_cast<Index>(text.size());
    if (range.location == NSNotFound || range.location < 0 || range.location > size || range.length < 0)
        return std::nullopt;
    const Index length = std::min(range.length, size - range.location);
    return text::fromUtf16(std::u16string_view(text).substr(static_cast<std::size_t>(range.location),
                                                            static_cast<std::size_t>(length)));
}

Index IBusTextInput::length() { return static_cast<Index>(document().size()); }

Rect IBusTextInput::lineHeightRectangle(Index) { return caretRect_; }

void IBusTextInput::showCandidates(const Page& page) {
    table_ = page;
    sendTable();
}

void IBusTextInput::hideCandidates() {
    table_.reset();
    sendTable();
}

void IBusTextInput::setTableRead(bool read) {
    tableRead_ = read;
    sendTable();
}

void IBusTextInput::clickCandidate(unsigned index) {
    if (!sink_ || !tableShown_ || index >= tableShown_->candidates.size()) return;
    // The pick may hide the table (and set other picks): call a copy.
    if (const auto select = picks_.select) select(static_cast<Index>(index));
}

void IBusTextInput::turnPage(bool backward) {
    if (!sink_ || !tableShown_ || !(backward ? tableShown_->hasPreviousPage : tableShown_->hasNextPage)) return;
    if (const auto turn = picks_.turnPage) turn(backward);
}

void IBusTextInput::sendTable() {
    if (!sink_) return;
    if (!tableRead_) {
        // A reader that stays (a client that drew it) keeps no stale table; whoever
        // reads it next is given the page afresh.
        if (tableShown_) sink_->hideLookupTable();
        tableShown_.reset();
        return;
    }
    if (table_ == tableShown_) return;
    tableShown_ = table_;
    if (table_)
        sink_->updateLookupTable(*table_);
    else
        sink_->hideLookupTable();
}

}  // namespace sivo::ibus
