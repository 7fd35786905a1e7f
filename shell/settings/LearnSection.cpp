#include "shell/settings/LearnSection.h"

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/ui/ViewKit.h"
#include "shell/settings/SectionPage.h"

namespace sivo {

using namespace ui;

namespace {

constexpr double kTermWidth = 140;
constexpr double kReadingWidth = 150;
constexpr double kRowSymbolSize = 14;

ViewPtr addRowButton(std::function<void()> action) {
    return help(button(symbol("plus.circle", kRowSymbolSize, FontWeight::regular, Color::accent()), std::move(action),
                       ButtonStyle::borderless),
                "添加一行");
}

ViewPtr deleteRowButton(std::function<void()> action) {
    return help(
        button(symbol("minus.circle", kRowSymbolSize, FontWeight::regular, Color::srgb(1, 59 / 255.0, 48 / 255.0)),
               std::move(action), ButtonStyle::borderless),
        "删除本行");
}

// A field bound to one member of the row with `id` (rows may come and go).
template <class Row>
ViewPtr field(std::vector<Row>& rows, const Row& row, std::string Row::*member, const char* placeholder,
              std::function<void()> changed, std::optional<double> width = std::nullopt) {
    const Uuid rowId = row.id;
    ViewPtr f = textField(
        row.*member, placeholder,
        [&rows, rowId, member, changed](const std::string& typed) {
            for (auto& r : rows)
                if (r.id == rowId) r.*member = typed;
            changed();
        },
        TextFieldStyle::roundedBorder);
    return width ? frame(f, FrameSpec::fixed(*width, std::nullopt)) : f;
}

template <class Row>
ViewPtr editorRow(std::vector<Row>& rows, const Row& row, std::vector<ViewPtr> fields, std::function<void()> changed) {
    const Uuid rowId = row.id;
    fields.push_back(deleteRowButton([&rows, rowId, changed] {
        std::erase_if(rows, [&](const Row& r) { return r.id == rowId; });
        changed();
    }));
    return id(hstack(std::move(fields), VAlign::center, 8), rowId.lower());
}

}  // namespace

LearnSection::LearnSection(std::vector<HabitRow>& habits, std::vector<LexiconRow>& lexicon,
                           std::vector<SnippetRow>& snippets, const SettingsActions& actions)
    : habits_(habits), lexicon_(lexicon), snippets_(snippets), actions_(actions) {}

std::string LearnSection::habitsCaption() {
    return "整份随语音定稿请求发给模型指导整理，不要放隐私；最多 " + std::to_string(kMaxHabits) + " 条、每条不超过 " +
           std::to_string(kMaxHabitLength) + " 字。";
}

void LearnSection::changed() {
    if (invalidate_) invalidate_();
}

void LearnSection::save() {
    std::vector<std::string> habits;
    for (const auto& row : habits_)
        if (auto h = text::trimWhitespaceAndNewlines(row.text); !h.empty()) habits.push_back(std::move(h));
    if (int(habits.size()) > kMaxHabits) {
        status =
            "保存失败：习惯最多 " + std::to_string(kMaxHabits) + " 条，当前 " + std::to_string(habits.size()) + " 条";
        return changed();
    }
    if (std::any_of(habits.begin(), habits.end(),
                    [](const std::string& h) { return text::graphemeCount(h) > std::size_t(kMaxHabitLength); })) {
        status = "保存失败：有习惯条目超过 " + std::to_string(kMaxHabitLength) + " 字";
        return changed();
    }
    const std::string habitsSaved = actions_.saveHabits ? actions_.saveHabits(habits) : std::string();
    if (habitsSaved.starts_with("保存失败")) {
        status = habitsSaved;
        return changed();
    }
    // As typed: the lexicon and snippet files clean tabs and line breaks out of
    // every field, so nothing pasted here can split a stored line.
    std::vector<LexiconEntry> lexicon;
    for (const auto& row : lexicon_)
        if (!text::trimWhitespace(row.term).empty()) lexicon.push_back({row.term, row.reading, row.note});
    std::vector<SnippetEntry> snippets;
    for (const auto& row : snippets_)
        if (!text::trimWhitespace(row.code).empty()) snippets.push_back({row.code, row.text});
    if (actions_.saveLexiconSnippets) status = actions_.saveLexiconSnippets(lexicon, snippets);
    changed();
}

ViewPtr LearnSection::body(const SettingsTheme& theme) {
    auto changedFn = [this] { changed(); };
    // The rows are made as they come into view, so a lexicon of thousands opens and
    // scrolls as fast as a short one. A row looks its entry up when it is made: the
    // tree is rebuilt after every change, and a row past the end is left blank.
    auto group = [&](const char* title, std::string caption, std::function<void()> add, int count,
                     std::function<ViewPtr(int)> row) {
        std::vector<ViewPtr> column{GroupLabel{title, std::move(caption), addRowButton(std::move(add))}.body(theme)};
        if (count > 0) column.push_back(lazyVStack(count, std::move(row), HAlign::leading, 6));
        return vstack(std::move(column), HAlign::leading, 6);
    };
    auto blank = [] { return vstack({}, HAlign::leading, 0); };
    auto habitRow = [this, changedFn, blank](int i) -> ViewPtr {
        if (std::size_t(i) >= habits_.size()) return blank();
        const HabitRow& row = habits_[std::size_t(i)];
        return editorRow(habits_, row,
                         {field(habits_, row, &HabitRow::text, "一条习惯，如「然后那个」是口癖，直接删", changedFn)},
                         changedFn);
    };
    auto lexiconRow = [this, changedFn, blank](int i) -> ViewPtr {
        if (std::size_t(i) >= lexicon_.size()) return blank();
        const LexiconRow& row = lexicon_[std::size_t(i)];
        return editorRow(lexicon_, row,
                         {field(lexicon_, row, &LexiconRow::term, "词", changedFn, kTermWidth),
                          field(lexicon_, row, &LexiconRow::reading, "拼音（可选）", changedFn, kReadingWidth),
                          field(lexicon_, row, &LexiconRow::note, "备注（可选）", changedFn)},
                         changedFn);
    };
    auto snippetRow = [this, changedFn, blank](int i) -> ViewPtr {
        if (std::size_t(i) >= snippets_.size()) return blank();
        const SnippetRow& row = snippets_[std::size_t(i)];
        return editorRow(snippets_, row,
                         {field(snippets_, row, &SnippetRow::code, "编码（小写字母）", changedFn, kTermWidth),
                          field(snippets_, row, &SnippetRow::text, "内容", changedFn)},
                         changedFn);
    };
    ViewPtr content =
        vstack({group(
                    "输入习惯", habitsCaption(),
                    [this] {
                        habits_.push_back({Uuid::random(), ""});
                        changed();
                    },
                    int(habits_.size()), habitRow),
                group(
                    "用户词库",
                    "打字与语音共用的专有名词，自学习学到的词也在这里。词与备注会随定稿请求发给模型，不要放隐私；"
                    "拼音连写即打字编码，留空则只参与语音纠错。",
                    [this] {
                        lexicon_.push_back({Uuid::random(), "", "", ""});
                        changed();
                    },
                    int(lexicon_.size()), lexiconRow),
                group(
                    "快捷短语",
                    "打编码直出内容（如 sjh → 手机号）。只存本机、绝不上传，可放心存隐私；内容里可用 \\n 表示换行。",
                    [this] {
                        snippets_.push_back({Uuid::random(), "", ""});
                        changed();
                    },
                    int(snippets_.size()), snippetRow)},
               HAlign::leading, theme.contentSpacing);
    ViewPtr footer = hstack({ui::text(status.empty() ? " " : status, theme.captionFont, Color::secondary()), spacer(),
                             keyboardShortcut(button(
                                                  "保存", [this] { save(); }, ButtonStyle::borderedProminent),
                                              "s")},
                            VAlign::center, 8);
    return SectionPage{kSubtitle, content, footer}.body(theme);
}

}  // namespace sivo
