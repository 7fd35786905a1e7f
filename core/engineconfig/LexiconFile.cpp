#include "core/engineconfig/LexiconFile.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"

namespace sivo {

namespace {

// Length of the line break starting at `i` (a CR LF pair is one), or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;  // U+0085
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;  // U+2028, U+2029
    return 0;
}

// Turns every line break into one space.
std::string breaksToSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t length = lineBreakLength(text, i)) {
            out.push_back(' ');
            i += length;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::string trimmedSpacesAndTabs(std::string_view text, std::string_view also = {}) {
    std::string set = " \t";
    set += also;
    std::size_t begin = text.find_first_not_of(set);
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(set);
    return std::string(text.substr(begin, end - begin + 1));
}

// A line's TAB-separated fields, each trimmed of spaces and tabs.
std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        out.push_back(trimmedSpacesAndTabs(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

bool isAsciiLetters(std::string_view text) {
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string LexiconFile::phraseField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c == '\t' || c == '\n' || c == '\v' || c == '\f') {
            out.push_back(' ');
        } else if (c == '\r') {
            if (i + 1 < field.size() && field[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else if (c == 0xC2 && i + 1 < field.size() && static_cast<unsigned char>(field[i + 1]) == 0x85) {
            ++i;  // U+0085
            out.push_back(' ');
        } else if (c == 0xE2 && i + 2 < field.size() && static_cast<unsigned char>(field[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(field[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(field[i + 2]) == 0xA9)) {
            i += 2;  // U+2028, U+2029
            out.push_back(' ');
        } else {
            out.push_back(field[i]);
        }
    }
    std::size_t begin = out.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    std::size_t end = out.find_last_not_of(" \t");
    return out.substr(begin, end - begin + 1);
}

bool LexiconFile::isStorableTerm(std::string_view term) { return !term.empty() && term.front() != '#'; }

const std::string& LexiconFile::lexiconHeader() {
    static const std::string header =
        "# Sivo 用户词库 —— 打字与语音共用的专有名词表\n"
        "# 每行三列，TAB 分隔：词\t拼音（可选）\t备注（可选）\n"
        "# - 语音：定稿时按读音相近纠正误识别（词与备注会进入 LLM 请求，别放隐私）\n"
        "# - 打字：有拼音的条目生成 rime 置顶候选（拼音连写作为编码）\n"
        "# 改动后：语音侧下次输入即生效；打字侧重新切换一次输入源生效。\n"
        "# 语音上屏后手动改错会被自动学进本表（备注含「语音常误识别为」），不想要就删行。\n"
        "# 示例（去掉行首 # 启用）：\n"
        "# 万象\twanxiang\tRime 输入方案\n";
    return header;
}

const std::string& LexiconFile::habitsHeader() {
    static const std::string header =
        "# Sivo 输入习惯 —— 语音自学习积累的个人风格画像\n"
        "# 每行一条，语音定稿时整份注入 LLM 提示词指导整理（会随请求上云，别放隐私）。\n"
        "# 语音上屏后的手动修改会被自动复盘出稳定习惯增改本表；不想要就删行，也可手写。\n"
        "# 示例（去掉行首 # 启用）：\n"
        "# 「然后那个」是口癖，直接删\n";
    return header;
}

const std::string& LexiconFile::snippetsHeader() {
    static const std::string header =
        "# Sivo 快捷短语 —— 编码直出常用信息（手机号 / 地址等）\n"
        "# 每行两列，TAB 分隔：编码（小写字母）\t内容（\\n 表示换行）\n"
        "# 内容只编译进本机 rime 候选，绝不进入任何网络请求，可放心存隐私信息。\n"
        "# 改动后重新切换一次输入源生效。\n"
        "# 示例（去掉行首 # 启用）：\n"
        "# sjh\t13800138000\n"
        "# dz\t某省某市某区某街道 1 号\n";
    return header;
}

std::string LexiconFile::fileText(const std::string& header, std::string_view body) {
    std::string text = header;
    if (!body.empty()) {
        text += body;
        text += '\n';
    }
    return text;
}

std::vector<std::string> LexiconFile::lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size();) {
        std::size_t length = i < text.size() ? lineBreakLength(text, i) : 1;
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > start) out.emplace_back(text.substr(start, i - start));
        i += length;
        start = i;
    }
    return out;
}

std::string LexiconFile::readText(const std::filesystem::path& file) {
    auto bytes = AtomicFile::read(file);
    if (!bytes || !text::isValidUtf8(*bytes)) return {};
    return std::move(*bytes);
}

std::vector<std::string> LexiconFile::parseHabits(std::string_view text) {
    std::vector<std::string> habits;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // A CR LF file leaves a CR at the end of every line; it is no part of the habit.
        std::string habit = trimmedSpacesAndTabs(text.substr(start, end - start), "\r");
        if (!habit.empty() && habit.front() != '#') habits.push_back(std::move(habit));
        start = end + 1;
    }
    return habits;
}

std::string LexiconFile::serializeHabits(const std::vector<std::string>& habits) {
    std::vector<std::string> lines;
    for (const auto& habit : habits) {
        std::string line = trimmedSpacesAndTabs(breaksToSpaces(habit));
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return joined(lines);
}

std::vector<LexiconEntry> UserLexicon::parse(std::string_view text) {
    std::vector<LexiconEntry> entries;
    for (const auto& line : LexiconFile::lines(text)) {
        auto parts = fields(line);
        if (parts[0].empty() || parts[0].front() == '#') continue;
        LexiconEntry entry;
        entry.term = std::move(parts[0]);
        if (parts.size() > 1) entry.reading = std::move(parts[1]);
        if (parts.size() > 2) entry.note = std::move(parts[2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<LexiconEntry> UserLexicon::load(const std::filesystem::path& file) {
    return parse(LexiconFile::readText(file));
}

std::string UserLexicon::serialize(const std::vector<LexiconEntry>& entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        std::string term = LexiconFile::phraseField(entry.term);
        std::string reading = LexiconFile::phraseField(entry.reading);
        std::string note = LexiconFile::phraseField(entry.note);
        if (!LexiconFile::isStorableTerm(term)) continue;
        if (!note.empty())
            lines.push_back(term + '\t' + reading + '\t' + note);
        else if (!reading.empty())
            lines.push_back(term + '\t' + reading);
        else
            lines.push_back(term);
    }
    return joined(lines);
}

std::vector<SnippetEntry> SnippetStore::parse(std::string_view text) {
    std::vector<SnippetEntry> entries;
    for (const auto& line : LexiconFile::lines(text)) {
        auto parts = fields(line);
        std::string code = text::lowercased(parts[0]);
        if (code.empty() || code.front() == '#' || !isAsciiLetters(code)) continue;
        if (parts.size() < 2 || parts[1].empty()) continue;
        entries.push_back({std::move(code), std::move(parts[1])});
    }
    return entries;
}

std::vector<SnippetEntry> SnippetStore::load(const std::filesystem::path& file) {
    return parse(LexiconFile::readText(file));
}

std::string SnippetStore::serialize(const std::vector<SnippetEntry>& entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        std::string code;
        for (char c : text::lowercased(entry.code))
            if (c >= 'a' && c <= 'z') code.push_back(c);
        std::string text = LexiconFile::phraseField(entry.text);
        if (code.empty() || text.empty()) continue;
        lines.push_back(code + '\t' + text);
    }
    return joined(lines);
}

}  // namespace sivo
