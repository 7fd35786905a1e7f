#include "engine/RimeCandidateItem.h"

#include "platform/base/Text.h"

namespace sivo {

RimeCandidateItem RimeCandidateItem::fromEngine(const RimeCandidate& candidate) {
    RimeCandidateItem item;
    if (candidate.text) item.text = text::decodeUtf8Lossy(candidate.text);
    if (candidate.comment) item.comment = text::decodeUtf8Lossy(candidate.comment);
    return item;
}

}  // namespace sivo
