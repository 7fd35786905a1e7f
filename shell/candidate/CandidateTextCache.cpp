#include "shell/candidate/CandidateTextCache.h"

#include <cstring>
#include <unordered_map>

namespace sivo {

namespace {

std::unordered_map<std::string, std::shared_ptr<const TextLayout>>& layouts() {
    static auto* map = new std::unordered_map<std::string, std::shared_ptr<const TextLayout>>();  // process lifetime
    return *map;
}

}  // namespace

std::shared_ptr<const TextLayout> CandidateTextCache::layout(const std::string& text, const Font& font) {
    // Built by hand: formatting the font's description for every label of every key
    // cost more than the lookup it keys.
    std::string key;
    key.reserve(48 + text.size());
    for (const auto& family : font.families) {
        key += family;
        key += ',';
    }
    char size[sizeof font.size];
    std::memcpy(size, &font.size, sizeof size);
    key.append(size, sizeof size);
    key += static_cast<char>('0' + static_cast<int>(font.weight));
    key += font.monospacedDigits ? 'm' : 'p';
    key += '\n';
    key += text;
    auto& map = layouts();
    if (auto it = map.find(key); it != map.end()) return it->second;
    // Simple and bounded: a full cache starts over.
    if (map.size() >= capacity) map.clear();
    auto made = std::make_shared<const TextLayout>(text, font);
    map.emplace(std::move(key), made);
    return made;
}

void CandidateTextCache::clear() { layouts().clear(); }

}  // namespace sivo
