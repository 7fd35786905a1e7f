#include "cloud/CorrectionReflector.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "cloud/GatewayCall.h"
#include "cloud/GatewayJson.h"
#include "platform/base/Text.h"

namespace sivo {

namespace {

constexpr std::string_view kPrefix = "CorrectionReflector: ";

constexpr std::string_view kReflectionPrompt =
    "你是输入法的语音自学习复盘器。用户的一次语音输入经过三步：语音识别产出原始转写 → "
    "定稿模型整理（可能含翻译）成上屏文本 → "
    "用户手动把上屏文本改成最终文本。给你这三段语料与当前已积累的习惯清单，复盘本轮，输出两类学习结果。\n"
    "\n"
    "只从「定稿上屏→用户改后」这一步的改动里归纳，这是唯一能代表用户意愿的信号。用户没动到的地方（哪怕定稿上屏与原始转"
    "写不同）是润色模型自己改的、不代表用户认可，绝不要从「原始转写→定稿上屏」那段取任何结论。原始转写只作参照，帮你判"
    "断用户这次改动是回退润色、还是纠正同音误识别。\n"
    "\n"
    "habits——对用户场景与个人习惯的稳定理解，会注入以后的定稿提示词。可以记：用户的口癖词与该不该删、什么样的说法是临场"
    "改口而非并列陈述、偏好的标点与排版、常涉领域的用词背景等。输出在当前清单基础上增删改后的完整清单；没有新的稳定结论"
    "就逐字原样返回当前清单。每条一句话不超过 50 字、最多 10 "
    "条，只记跨场景可复用的规律；分不清是本句特例还是稳定习惯时不要记。用户这次是在改内容、补想法（而非纠正错误）时，不"
    "要从中臆造规律。\n"
    "\n"
    "words——用户在「定稿上屏→用户改后」这一步改掉的语音误识别。old="
    "定稿上屏里、被用户改没的写法（须真出现在上屏文本里），new="
    "用户改后新出现的写法（须真出现在最终文本里）。以完整词语或专名为单位（如「这人很可以」改成「这人很可疑」虽只动一字"
    "，也应给{\"old\":\"可以\",\"new\":\"可疑\"} "
    "整词），不带标点。只收读音相同或相近的纠正，包括中文与外语词的对应（如「斯沃」→「Sivo」、「立布莱姆」→「librime」"
    "）；用户改措辞、改内容的不算。没有就给空数组。\n"
    "\n"
    "只输出一个 JSON 对象，不加任何解释：\n"
    "{\"habits\":[\"…\"],\"words\":[{\"old\":\"…\",\"new\":\"…\"}]}";

Error reflectorError(std::string message) { return CorrectionReflectorError{std::move(message)}.toError(); }

void removeAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Whether `haystack` holds `needle` as whole characters, compared under canonical
// equivalence (a decomposed "é" matches a composed one; "e" does not match inside "é").
bool containsCharacters(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    const std::string h = text::nfc(haystack);
    const std::string n = text::nfc(needle);
    if (n.size() > h.size()) return false;
    const auto boundaries = text::graphemeBoundaries(h);
    auto isBoundary = [&](std::size_t at) { return std::binary_search(boundaries.begin(), boundaries.end(), at); };
    for (auto at = h.find(n); at != std::string::npos; at = h.find(n, at + 1)) {
        if (isBoundary(at) && isBoundary(at + n.size())) return true;
    }
    return false;
}

}  // namespace

Error CorrectionReflectorError::toError() const { return Error{std::string(errorDomain), 0, description()}; }

std::optional<CorrectionReflectorError> CorrectionReflectorError::from(const Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    std::string_view message = error.message;
    if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
    return CorrectionReflectorError{std::string(message)};
}

std::string CorrectionReflector::systemPrompt() { return std::string(kReflectionPrompt); }

std::string CorrectionReflector::userMessage(std::string_view rawTranscript, std::string_view committed,
                                             std::string_view corrected, const std::vector<std::string>& habits) {
    std::string message = "【原始转写】";
    message += rawTranscript;
    message += "\n【定稿上屏】";
    message += committed;
    message += "\n【用户改后】";
    message += corrected;
    message += "\n【当前习惯清单】\n";
    if (habits.empty()) {
        message += "（空）";
    } else {
        for (std::size_t i = 0; i < habits.size(); ++i) {
            if (i > 0) message += '\n';
            message += "- " + habits[i];
        }
    }
    return message;
}

ChatCompletions::Request CorrectionReflector::request(const ChatCompletions::Config& config,
                                                      std::string_view rawTranscript, std::string_view committed,
                                                      std::string_view corrected,
                                                      const std::vector<std::string>& habits) {
    return ChatCompletions::Request{config, systemPrompt(), userMessage(rawTranscript, committed, corrected, habits),
                                    temperature, maxOutputTokens};
}

void CorrectionReflector::reflect(std::string rawTranscript, std::string committed, std::string corrected,
                                  std::vector<std::string> habits, CancellationToken cancel,
                                  Completion<Reflection> completion) const {
    auto built = request(config_, rawTranscript, committed, corrected, habits);
    startGatewayCall<Reflection>(std::move(cancel), std::move(completion),
                                 [built = std::move(built)](const CancellationToken& token) -> Result<Reflection> {
                                     auto reply = ChatCompletions::completeBlocking(built, timeoutSeconds, token);
                                     if (!reply) return reply.error();
                                     return parseReflection(*reply);
                                 });
}

Result<CorrectionReflector::Reflection> CorrectionReflector::parseReflection(std::string_view reply) {
    auto quoted = [&] { return text::graphemePrefix(reply, 160); };
    auto notJSON = [&] { return reflectorError("复盘输出不是合法 JSON: " + quoted()); };

    std::string body = text::trimWhitespaceAndNewlines(reply);
    if (body.starts_with("```")) {
        removeAll(body, "```json");
        removeAll(body, "```");
        body = text::trimWhitespaceAndNewlines(body);
    }
    auto json = gatewayjson::parse(body);
    if (!json || !json->is_object()) return notJSON();
    auto habits = json->find("habits");
    auto words = json->find("words");
    if (habits == json->end() || !habits->is_array() || words == json->end() || !words->is_array()) return notJSON();
    Reflection reflection;
    for (const auto& habit : *habits) {
        if (!habit.is_string()) return notJSON();
        reflection.habits.push_back(habit.get<std::string>());
    }
    for (const auto& word : *words) {
        if (!word.is_object()) return notJSON();
    }
    for (const auto& word : *words) {
        auto old = word.find("old");
        auto replacement = word.find("new");
        if (old == word.end() || !old->is_string() || old->get_ref<const std::string&>().empty() ||
            replacement == word.end() || !replacement->is_string() ||
            replacement->get_ref<const std::string&>().empty()) {
            return reflectorError("words 条目缺 old/new: " + quoted());
        }
        reflection.words.push_back({old->get<std::string>(), replacement->get<std::string>()});
    }
    return reflection;
}

bool CorrectionReflector::holdsControlOrLineBreak(std::string_view text) {
    for (char32_t c : text::toCodePoints(text)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
    }
    return false;
}

std::vector<std::string> CorrectionReflector::sanitizeHabits(const std::vector<std::string>& habits,
                                                             const std::vector<std::string>& previous) {
    std::vector<std::string> kept;
    for (const auto& habit : habits) {
        if (kept.size() == maxHabits) break;
        std::string trimmed = text::trimWhitespaceAndNewlines(habit);
        if (trimmed.empty() || trimmed.starts_with("#")) continue;
        if (holdsControlOrLineBreak(trimmed)) continue;
        if (text::graphemeCount(trimmed) > maxHabitLength) continue;
        bool repeated = std::any_of(kept.begin(), kept.end(), [&](const std::string& earlier) {
            return text::canonicallyEqual(earlier, trimmed);
        });
        if (repeated) continue;
        kept.push_back(std::move(trimmed));
    }
    if (kept.empty() && !previous.empty()) return previous;
    return kept;
}

bool CorrectionReflector::isValidWord(const WordCorrection& word, std::string_view committed,
                                      std::string_view corrected) {
    if (holdsControlOrLineBreak(word.old) || holdsControlOrLineBreak(word.new_)) return false;
    if (text::canonicallyEqual(word.old, word.new_)) return false;
    return containsCharacters(committed, word.old) && containsCharacters(corrected, word.new_);
}

}  // namespace sivo
