#include "shell/voice/TranslationService.h"

#include "core/prefs/PreferencesStore.h"
#include "shell/enginehost/LexiconSync.h"

namespace sivo {

TransformContext TranslationService::context(const HostAppProfile& host) {
    TransformContext context;
    context.precedingText.clear();
    context.lexicon = LexiconSync::loadLexicon();
    context.habits = LexiconSync::loadHabits();
    const PreferencesStore preferences;
    auto language = [&](const char* key, const TransformLanguage& fallback) {
        if (auto code = preferences.string(key)) {
            if (auto preset = TransformLanguage::preset(*code)) return *preset;
        }
        return fallback;
    };
    context.primaryLanguage = language("sivo.language.primary", TransformLanguage::simplifiedChinese());
    context.secondaryLanguage = language("sivo.language.secondary", TransformLanguage::english());
    context.host = host;
    return context;
}

}  // namespace sivo
