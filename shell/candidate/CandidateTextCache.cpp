#include "shell/candidate/CandidateTextCache.h"

#include <unordered_map>

namespace sivo {

namespace {

std::unordered_map<std::string, std::shared_ptr<const TextLayout>>& layouts() {
    static auto* map = new std::unordered_map<std::string, std::shared_ptr<const TextLayout>>();  // process lifetime
    return *map;
}

}  // namespace

std::shared_ptr<const TextLayout> CandidateTextCache::layout(const std::string& text, const Font& font) {
    std::string key = font.description();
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
