#include "engine/RimeContextSnapshot.h"

#include <algorithm>
#include <string_view>

#include "platform/base/Text.h"

namespace sivo {
namespace {

// UTF-16 length of the repaired text in front of a byte offset of the raw preedit.
std::int64_t utf16OffsetOf(std::string_view raw, std::int64_t byteOffset) {
    auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(byteOffset, 0, static_cast<std::int64_t>(raw.size())));
    return static_cast<std::int64_t>(text::utf16Length(text::decodeUtf8Lossy(raw.substr(0, end))));
}

}  // namespace

const RimeContextSnapshot& RimeContextSnapshot::empty() {
    static const RimeContextSnapshot snapshot;
    return snapshot;
}

RimeContextSnapshot RimeContextSnapshot::fromComposition(std::string_view preedit, std::int64_t cursorByteOffset,
                                                         std::int64_t selectionStartByteOffset) {
    RimeContextSnapshot snapshot;
    snapshot.preedit = text::decodeUtf8Lossy(preedit);
    snapshot.cursorByteOffset = cursorByteOffset;
    snapshot.selectionStartByteOffset = selectionStartByteOffset;
    snapshot.cursorUtf16Offset = utf16OffsetOf(preedit, cursorByteOffset);
    snapshot.selectionStartUtf16Offset = utf16OffsetOf(preedit, selectionStartByteOffset);
    return snapshot;
}

std::optional<RimeContextSnapshot> RimeContextSnapshot::fromEngine(const RimeContext& context) {
    const RimeComposition& composition = context.composition;
    if (composition.length < 1 || !composition.preedit) return std::nullopt;
    auto snapshot = fromComposition(composition.preedit, composition.cursor_pos, composition.sel_start);
    const RimeMenu& menu = context.menu;
    if (menu.candidates && menu.num_candidates > 0) {
        snapshot.candidates.reserve(static_cast<std::size_t>(menu.num_candidates));
        for (int i = 0; i < menu.num_candidates; ++i)
            snapshot.candidates.push_back(RimeCandidateItem::fromEngine(menu.candidates[i]));
    }
    snapshot.pageNumber = menu.page_no;
    snapshot.isLastPage = menu.is_last_page != 0;
    snapshot.highlightedIndex = menu.highlighted_candidate_index;
    snapshot.pageSize = menu.page_size;
    return snapshot;
}

}  // namespace sivo
