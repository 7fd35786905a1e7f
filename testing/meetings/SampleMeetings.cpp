#include "testing/meetings/SampleMeetings.h"

#include <fstream>

#include "platform/base/Dates.h"

namespace sivo::testing {

const std::string& SampleMeetings::weeklyMinutes() {
    static const std::string text =
        "# 产品周会\n"
        "\n"
        "本周讨论了 **3.2 版本**的上线安排与语音输入的反馈，共 5 人参加。\n"
        "\n"
        "## 结论与决定\n"
        "- 3.2 版本定于*下周二*上线，发布说明见 [发布页](https://example.com/release/3.2)\n"
        "- 语音输入的长句断句问题优先修复\n"
        "\n"
        "## 讨论要点\n"
        "1. 反馈里最多的是标点不准，占 `42%`\n"
        "2. 会议纪要的待办需要负责人\n"
        "   - 由模型从发言中推断\n"
        "   - 推断不出时写“待定”\n"
        "\n"
        "## 待办\n"
        "- [ ] 张伟：周五前整理长句样本\n"
        "- [x] 李娜：发布说明初稿\n";
    return text;
}

const std::string& SampleMeetings::everyMarkdownKind() {
    static const std::string text =
        "# 全部写法\n"
        "\n"
        "段落里有*斜体*、**粗体**、***粗斜体***、~~删除线~~、`行内代码`和 [链接](https://example.com/a)。\n"
        "软换行\n"
        "接着写；硬换行  \n"
        "在这里。自动链接 www.example.com 与 <https://example.com/b>。\n"
        "\n"
        "### 标题与引用\n"
        "#### 四级标题\n"
        "> 引用的一段话\n"
        ">\n"
        "> > 引用里的引用\n"
        "\n"
        "### 列表\n"
        "- 无序一\n"
        "  - 嵌套二\n"
        "    - 嵌套三\n"
        "- 无序二\n"
        "\n"
        "3. 有序三\n"
        "4. 有序四\n"
        "\n"
        "- [x] 已完成的任务\n"
        "- [ ] 未完成的任务\n"
        "\n"
        "### 代码\n"
        "```\n"
        "let total = items.count\n"
        "print(total)\n"
        "```\n"
        "\n"
        "---\n"
        "\n"
        "### 表格\n"
        "| 事项 | 负责人 | 截止 |\n"
        "|:--|:-:|--:|\n"
        "| 整理样本 | 张伟 | 周五 |\n"
        "| 发布说明 | 李娜 | 周三 |\n"
        "\n"
        "### 不会生效的写法\n"
        "[脚本](javascript:alert(1)) [文件](file:///etc/passwd) [相对](notes.md) "
        "![图片说明](https://example.com/i.png)\n"
        "<b>原样显示的 HTML</b>\n";
    return text;
}

const std::string& SampleMeetings::transcript() {
    static const std::string text =
        "# 会议逐字稿\n"
        "\n"
        "- 开始：2025-03-03 14:30:00\n"
        "- 结束：2025-03-03 15:35:30\n"
        "\n"
        "[00:00:03] 【本地 1】 好，我们开始吧，今天主要说两件事。\n"
        "[00:00:09] 【远端 1】 第一件是 3.2 的上线时间。\n"
        "[00:00:15] 【本地 1】 我这边建议下周二，测试那边已经回归完了。\n"
        "[00:00:24] 【远端 2】 可以，发布说明我来写初稿。\n"
        "[00:00:31] 【本地 2】 第二件是语音输入的反馈，标点的问题最多。\n";
    return text;
}

MeetingRecord SampleMeetings::write(const std::filesystem::path& folder, const std::optional<std::string>& minutes,
                                    const std::optional<std::string>& transcript, const Options& options) {
    std::filesystem::create_directories(folder);
    MeetingRecord record;
    record.folder = folder;
    record.startedAt = dates::parseLocal(options.startedAt, "yyyy-MM-dd HH:mm").value_or(SystemTime{});
    record.duration = options.duration;
    record.captureSelection = options.capture;
    record.processingPhase = options.phase;
    if (minutes) {
        record.noteURL = folder / "纪要.md";
        std::ofstream(*record.noteURL, std::ios::binary | std::ios::trunc) << *minutes;
        record.minutes = MeetingMinutesDocument(*minutes);
    }
    if (transcript) {
        record.transcriptURL = folder / "逐字稿.md";
        std::ofstream(*record.transcriptURL, std::ios::binary | std::ios::trunc) << *transcript;
    }
    const auto& title = record.minutes ? record.minutes->title() : std::nullopt;
    record.title = title && !title->empty() && *title != "会议纪要"
                       ? *title
                       : dates::formatLocal(record.startedAt, "M月d日 HH:mm");
    record.searchIndex = record.title;
    record.canRegenerate = record.minutes.has_value();
    return record;
}

}  // namespace sivo::testing
