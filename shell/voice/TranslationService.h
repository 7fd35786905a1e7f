#pragma once

#include "core/transform/HostAppProfile.h"
#include "core/transform/TransformContext.h"

namespace sivo {

// Builds the context of every language-model transform of the input method
// (voice finalising, translate-while-typing, selection translation, the lookup
// card) from the user's files and preferences, read afresh on every call.
struct TranslationService {
    TranslationService() = delete;

    // No preceding text; the user's lexicon and habits; the primary language from
    // "sivo.language.primary" (simplified Chinese when absent or not a preset), the
    // secondary from "sivo.language.secondary" (English likewise); the given host.
    static TransformContext context(const HostAppProfile& host);
};

}  // namespace sivo
