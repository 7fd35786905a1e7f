#include "cloud/MeetingSummarizer.h"

#include <utility>

#include "cloud/GatewayCall.h"
#include "cloud/LLMPromptBudget.h"
#include "cloud/LLMTransformer.h"

namespace sivo {

namespace {

constexpr std::string_view kMinutesPrompt =
    "你是会议纪要撰写者。输入是一场会议的逐字稿（语音识别自动转写，带相对时间与说话人标注）。现场会议使用【发言人 "
    "N】；在线会议的麦克风参与者使用【本地 N】，电脑声音参与者使用【远端 "
    "N】。编号只用于区分本场发言人，不代表真实姓名或固定身份。输出一份 Markdown 会议纪要。第一行是本次会议的标题：「# "
    "」后跟一个概括会议主题的短语（不超过 16 "
    "字、结尾不带标点、不要写成「会议纪要」这类通用词），随后空一行进入正文，结构如下：\n"
    "\n"
    "# （此处填本次会议主题短语）\n"
    "\n"
    "## 结论与决定\n"
    "（达成的结论、拍板的决定，逐条列出；没有就写「无明确结论」）\n"
    "\n"
    "## 讨论要点\n"
    "（按话题分条归纳讨论内容，保留关键数字、名词、方案细节）\n"
    "\n"
    "## 待办\n"
    "（格式：负责人（能判断出谁就写谁，判断不出写「待定」）+ 事项 + 期限（提到了才写）；没有待办就写「无」）\n"
    "\n"
    "要求：\n"
    "- 只依据逐字稿内容，不编造、不补充逐字稿之外的信息。\n"
    "- 转写是口语且可能有识别错误，按上下文合理理解；无法理解的片段忽略，不要硬编。\n"
    "- 口语转书面表达，关键数字与专有名词保持原样。\n"
    "- 只输出纪要 Markdown 本身，不加解释。";

constexpr std::string_view kLexiconHeading =
    "用户词表（逐字稿中出现与下列词读音相同或相近、但写法不同的片段时，按词表写法理解并书写）：";

Result<std::size_t> measure(const ChatCompletions::Config& config, std::string system, std::string user) {
    ChatCompletions::Request probe{config, std::move(system), std::move(user), MeetingSummarizer::temperature,
                                   MeetingSummarizer::maxOutputTokens};
    auto body = probe.serializedBody();
    if (!body) return body.error();
    return body->size();
}

}  // namespace

std::string MeetingSummarizer::minutesPrompt() { return std::string(kMinutesPrompt); }

std::string MeetingSummarizer::lexiconSection(const std::vector<LexiconEntry>& lexicon) {
    if (lexicon.empty()) return {};
    std::string section = "\n\n";
    section += kLexiconHeading;
    section += '\n';
    for (std::size_t i = 0; i < lexicon.size(); ++i) {
        if (i > 0) section += '\n';
        section += LLMTransformer::lexiconLine(lexicon[i]);
    }
    return section;
}

Result<ChatCompletions::Request> MeetingSummarizer::request(const ChatCompletions::Config& config,
                                                            std::string_view transcript,
                                                            const std::vector<LexiconEntry>& lexicon) {
    const std::string fixedSystem = minutesPrompt();
    auto keptLexicon = LLMPromptBudget::fitWithinSlack(
        lexiconSection(lexicon), LLMPromptBudget::minutesLexiconMarker, LLMPromptBudget::Shape::head,
        LLMPromptBudget::extrasSlack,
        [&](const std::string& candidate) { return measure(config, fixedSystem + candidate, {}); });
    if (!keptLexicon) return keptLexicon.error();
    const std::string system = fixedSystem + *keptLexicon;

    auto kept =
        LLMPromptBudget::fitInput(transcript, LLMPromptBudget::transcriptMarker,
                                  [&](const std::string& candidate) { return measure(config, system, candidate); });
    if (!kept) return kept.error();
    return ChatCompletions::Request{config, system, std::move(*kept), temperature, maxOutputTokens};
}

void MeetingSummarizer::summarize(std::string transcript, std::vector<LexiconEntry> lexicon, CancellationToken cancel,
                                  Completion<std::string> completion) const {
    // Fitting a long transcript serializes the request a few dozen times: keep it
    // off the main thread along with the call itself.
    startGatewayCall<std::string>(std::move(cancel), std::move(completion),
                                  [config = config_, transcript = std::move(transcript), lexicon = std::move(lexicon)](
                                      const CancellationToken& token) -> Result<std::string> {
                                      auto built = request(config, transcript, lexicon);
                                      if (!built) return built.error();
                                      return ChatCompletions::completeBlocking(*built, timeoutSeconds, token);
                                  });
}

}  // namespace sivo
