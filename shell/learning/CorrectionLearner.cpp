#include "shell/learning/CorrectionLearner.h"

#include <algorithm>
#include <utility>

#include "cloud/ChatCompletions.h"
#include "cloud/CorrectionReflector.h"
#include "core/learning/CorrectionLexicon.h"
#include "core/learning/CorrectionRegion.h"
#include "core/learning/Pinyin.h"
#include "core/prefs/DebugTrace.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/ports/AXSelectionReader.h"

namespace sivo::learning {

namespace {

using imk::NSNotFound;

double now() { return MainLoop::main().now(); }

std::string count(const std::string& text) { return std::to_string(text::graphemeCount(text)); }
std::int64_t units(const std::string& text) { return static_cast<std::int64_t>(text::utf16Length(text)); }
const char* flag(bool value) { return value ? "true" : "false"; }

// The client's text in [location, location + length), nothing when it gives none.
std::optional<std::string> clientText(imk::TextInput& client, std::int64_t location, std::int64_t length) {
    return client.substring(imk::Range{location, length});
}

// The first entry for `term`, as the lexicon merge finds it.
std::vector<LexiconEntry>::iterator entryFor(std::vector<LexiconEntry>& lexicon, const std::string& term) {
    return std::find_if(lexicon.begin(), lexicon.end(),
                        [&](const LexiconEntry& entry) { return text::canonicallyEqual(entry.term, term); });
}

}  // namespace

std::shared_ptr<CorrectionLearner> CorrectionLearner::create() {
    return std::shared_ptr<CorrectionLearner>(new CorrectionLearner());
}

// ---------------------------------------------------------------------------
// Opening a watch

void CorrectionLearner::voiceWillCommit(const std::string& text, const std::string& rawTranscript,
                                        std::shared_ptr<imk::TextInput> client) {
    settle(false);
    if (text.empty() || !client) return;

    // The interim voice text the commit replaces is marked; without it, the caret.
    std::optional<imk::Range> anchor;
    const imk::Range marked = client->markedRange();
    if (marked.location != NSNotFound && marked.length != NSNotFound) {
        anchor = marked;
    } else {
        const imk::Range selected = client->selectedRange();
        if (selected.location != NSNotFound) anchor = selected;
    }

    if (!anchor) {
        watch_.emplace(text, rawTranscript, 0, "", "", now(), kWindow);
        imkAnchored_ = false;
        DebugTrace::log("learn watch 建立（IMK 无位置，仅候 AX 锚）原文 " + count(text) + " 字");
    } else {
        const std::int64_t location = anchor->location;
        const std::int64_t from = std::max<std::int64_t>(0, location - kContextUnits);
        std::string pre;
        if (location > from) pre = clientText(*client, from, location - from).value_or("");
        const std::int64_t end = location + anchor->length;
        const std::int64_t total = client->length();
        std::string post;
        if (end < total) post = clientText(*client, end, std::min(total - end, kContextUnits)).value_or("");
        DebugTrace::log("learn watch 建立 imk锚 loc=" + std::to_string(location) + " pre=" + count(pre) +
                        " post=" + count(post) + " 原文 " + count(text) + " 字");
        watch_.emplace(text, rawTranscript, location, std::move(pre), std::move(post), now(), kWindow);
        imkAnchored_ = true;
    }
    client_ = std::move(client);
    scheduleAXCapture(text);
}

void CorrectionLearner::scheduleAXCapture(const std::string& text) {
    axAnchor_.reset();
    axCaptureTask_.cancel();
    std::weak_ptr<CorrectionLearner> weak = weak_from_this();
    const int generation = generation_;
    axCaptureTask_ = MainLoop::main().postAfter(kAnchorDelay, [weak, generation, text] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->axCaptureTask_ = LoopHandle();
        self->axAnchor_ = captureAXAnchor(text);
    });
}

std::optional<CorrectionLearner::AXAnchor> CorrectionLearner::captureAXAnchor(const std::string& committed) {
    auto& reader = AXSelectionReader::shared();
    const auto element = reader.focusedElement();
    if (!element) {
        DebugTrace::log("learn AX 锚捕获失败：无聚焦元素");
        return std::nullopt;
    }
    const auto selected = reader.selectedRange(*element);
    if (!selected) {
        DebugTrace::log("learn AX 锚捕获失败：元素不给选区范围");
        return std::nullopt;
    }
    // The caret sits right after the committed text.
    const std::int64_t caret = selected->location;
    const std::int64_t start = caret - units(committed);
    const auto before = start >= 0 ? reader.string(*element, AXRange{start, caret - start}) : std::nullopt;
    if (!before || *before != committed) {
        DebugTrace::log("learn AX 锚捕获失败：光标 " + std::to_string(caret) + " 前回读不等于上屏原文");
        return std::nullopt;
    }
    const std::int64_t from = std::max<std::int64_t>(0, start - kContextUnits);
    std::string pre = reader.string(*element, AXRange{from, start - from}).value_or("");
    const std::int64_t total = reader.length(*element).value_or(caret);
    std::string post;
    if (total - caret >= 1)
        post = reader.string(*element, AXRange{caret, std::min(total - caret, kContextUnits)}).value_or("");
    DebugTrace::log("learn AX 锚就位 loc=" + std::to_string(start) + " pre=" + count(pre) + " post=" + count(post));
    return AXAnchor{*element, start, std::move(pre), std::move(post)};
}

// ---------------------------------------------------------------------------
// Activity

void CorrectionLearner::noteKeyDown() {
    if (!watch_) return;
    if (watch_->noteKeyActivity(now()))
        scheduleSettle();
    else
        discard();
}

void CorrectionLearner::noteTypedCommit(const std::string& text, const std::string& code) {
    if (!watch_) return;
    if (watch_->noteTypedCommit(TypedCommit{text, code}, now()))
        scheduleSettle();
    else
        discard();
}

void CorrectionLearner::scheduleSettle() {
    settleTask_.cancel();
    std::weak_ptr<CorrectionLearner> weak = weak_from_this();
    settleTask_ = MainLoop::main().postAfter(kSettleDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->settleTask_ = LoopHandle();
        self->settle(true);
    });
}

void CorrectionLearner::discard() {
    settleTask_.cancel();
    settleTask_ = LoopHandle();
    axCaptureTask_.cancel();
    axCaptureTask_ = LoopHandle();
    axAnchor_.reset();
    watch_.reset();
    client_.reset();
    imkAnchored_ = false;
    ++generation_;
}

// ---------------------------------------------------------------------------
// Settling: read back, locate, learn

void CorrectionLearner::settle(bool deferIfComposing) {
    if (deferIfComposing && isComposing && isComposing()) {
        scheduleSettle();
        return;
    }
    if (!watch_ || !client_) return;
    // From here on the learner is idle; the read-back and the learning go on with
    // copies, so a new watch can open meanwhile.
    const CorrectionWatch watch = *watch_;
    const auto client = client_;
    const auto anchor = axAnchor_;
    const bool anchored = imkAnchored_;
    discard();
    if (!watch.hadActivity()) return;

    std::optional<std::string> readBack;
    if (anchored) {
        readBack = readBackViaIMK(watch, *client);
        const auto region =
            readBack ? CorrectionRegion::locate(*readBack, watch.preContext(), watch.postContext()) : std::nullopt;
        if (region) {
            DebugTrace::log("learn 结算走 IMK 读回（" + count(*readBack) + " 字，区域 " + count(*region) + " 字）");
            learnFrom(watch, *region, onLearned);
            return;
        }
    }
    if (!anchor) {
        DebugTrace::log(std::string("learn 双通道均不可用（imk锚=") + flag(anchored) +
                        " 读回=" + flag(readBack.has_value()) + " ax锚=false），本次放弃");
        return;
    }
    const std::string reason = readBack ? "读回锚定失位" : "读回失败";
    std::weak_ptr<CorrectionLearner> weak = weak_from_this();
    MainLoop::main().post([weak, watch, anchor = *anchor, reason] {
        auto self = weak.lock();
        if (!self) return;
        const auto readBack = readBackViaAX(watch, anchor);
        const auto region =
            readBack ? CorrectionRegion::locate(*readBack, anchor.preContext, anchor.postContext) : std::nullopt;
        if (!region) {
            DebugTrace::log("learn 双通道均不可用（IMK " + reason + "，AX 锚在但读回/锚定失败），本次放弃");
            return;
        }
        DebugTrace::log("learn 结算走 AX 锚（IMK " + reason + "，AX 区域 " + count(*region) + " 字）");
        learnFrom(watch, *region, self->onLearned);
    });
}

std::optional<std::string> CorrectionLearner::readBackViaIMK(const CorrectionWatch& watch, imk::TextInput& client) {
    const auto window = watch.readWindow(kReadSlack);
    std::int64_t length = window.length;
    const std::int64_t total = client.length();
    // A client that reports no length keeps the whole window.
    if (total > 0) {
        if (window.location > total) return std::nullopt;
        length = std::min(length, total - window.location);
    }
    if (length <= 0) return std::nullopt;
    return clientText(client, window.location, length);
}

std::optional<std::string> CorrectionLearner::readBackViaAX(const CorrectionWatch& watch, const AXAnchor& anchor) {
    const CorrectionWatch seen(watch.original(), watch.rawTranscript(), anchor.insertLocation, anchor.preContext,
                               anchor.postContext, watch.startedAt(), watch.window());
    const auto window = seen.readWindow(kReadSlack);
    auto& reader = AXSelectionReader::shared();
    std::int64_t length = window.length;
    if (const auto total = reader.length(anchor.element))
        length = std::min(length, std::max<std::int64_t>(0, *total - window.location));
    if (length < 1) return std::nullopt;
    auto text = reader.string(anchor.element, AXRange{window.location, length});
    if (!text || text->empty()) return std::nullopt;
    return text;
}

void CorrectionLearner::learnFrom(const CorrectionWatch& watch, const std::string& corrected, OnLearned onLearned) {
    if (!CorrectionRegion::isMeaningfulEdit(watch.original(), corrected)) {
        DebugTrace::log("learn 区域无实质编辑（没改 / 纯追加 / 全删 / 超长），不复盘");
        return;
    }
    reflectAndMerge(watch, corrected, std::move(onLearned));
}

// ---------------------------------------------------------------------------
// Reflection, the files and the undo

void CorrectionLearner::reflectAndMerge(const CorrectionWatch& watch, const std::string& corrected,
                                        OnLearned onLearned) {
    const auto config = ChatCompletions::Config::fromAccount();
    if (!config) {
        DebugTrace::log("learn 未登录，复盘不可用");
        return;
    }
    auto habits = LexiconSync::loadHabits();
    // Runs on by itself: it holds what it needs, not the learner.
    CorrectionReflector(*config).reflect(
        watch.rawTranscript(), watch.original(), corrected, habits, CancellationToken(),
        [watch, corrected, habits, onLearned = std::move(onLearned)](Result<CorrectionReflector::Reflection> reply) {
            if (!reply) {
                DebugTrace::log("learn 复盘失败（网络 / 非法 JSON），本次放弃");
                return;
            }
            LearnedPairs kept;
            for (const auto& word : reply->words) {
                if (!CorrectionReflector::isValidWord(word, watch.original(), corrected)) continue;
                const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const CorrectionLexicon::Learned& k) {
                    return k.old == word.old && k.newWord == word.new_;
                });
                if (repeated) continue;
                // What the user typed for it, else its romanisation.
                std::string reading;
                const auto& typed = watch.typedCommits();
                auto commit =
                    std::find_if(typed.begin(), typed.end(), [&](const TypedCommit& c) { return c.text == word.new_; });
                if (commit != typed.end())
                    reading = commit->code;
                else
                    reading = Pinyin::romanize(word.new_).value_or("");
                kept.push_back({word.old, word.new_, reading});
            }
            const auto revised = CorrectionReflector::sanitizeHabits(reply->habits, habits);
            bool habitsChanged = revised != habits;
            DebugTrace::log("learn 复盘：词对 " + std::to_string(kept.size()) + "/" +
                            std::to_string(reply->words.size()) + " 过校验，习惯" +
                            (habitsChanged ? "更新为 " + std::to_string(revised.size()) + " 条" : std::string("不变")));

            const auto before = LexiconSync::loadLexicon();
            auto lexicon = before;
            LearnedPairs merged;
            for (const auto& pair : kept)
                if (CorrectionLexicon::merge(pair, lexicon)) merged.push_back(pair);

            // The habits were read before the request; an edit made meanwhile (in
            // the settings program) wins over the reflection's list.
            if (habitsChanged && LexiconSync::loadHabits() != habits) {
                DebugTrace::log("learn 习惯文件在复盘期间已被改动，保留现有内容");
                habitsChanged = false;
            }
            if (merged.empty() && !habitsChanged) return;

            std::vector<LexiconChange> changes;
            if (!merged.empty()) {
                if (auto saved = LexiconSync::saveLexicon(lexicon); !saved) {
                    SystemLog::write("Sivo: 纠错学习落库失败: " + saved.error().message);
                    return;
                }
                // The merge amends entries in place and appends new ones.
                for (std::size_t i = 0; i < lexicon.size(); ++i) {
                    if (i < before.size() && lexicon[i] == before[i]) continue;
                    changes.push_back({i < before.size() ? std::optional(before[i]) : std::nullopt, lexicon[i]});
                }
            }
            if (habitsChanged) {
                if (auto saved = LexiconSync::saveHabits(revised); !saved) {
                    // The words are saved already: they are still reported, with
                    // their undo, only the habits are not.
                    SystemLog::write("Sivo: 纠错学习落库失败: " + saved.error().message);
                    habitsChanged = false;
                    if (merged.empty()) return;
                }
            }
            if (!onLearned) return;
            auto habitsBefore = habitsChanged ? std::optional(habits) : std::nullopt;
            onLearned(merged, habitsChanged,
                      [changes, habitsBefore, revised] { CorrectionLearner::undo(changes, habitsBefore, revised); });
        });
}

void CorrectionLearner::undo(const std::vector<LexiconChange>& lexicon,
                             const std::optional<std::vector<std::string>>& habitsBefore,
                             const std::vector<std::string>& habitsAfter) {
    if (!lexicon.empty()) {
        auto entries = LexiconSync::loadLexicon();
        bool changed = false;
        for (const auto& change : lexicon) {
            auto entry = entryFor(entries, change.after.term);
            if (entry == entries.end()) continue;
            if (!change.before) {
                if (*entry == change.after) {
                    entries.erase(entry);
                    changed = true;
                }
                continue;
            }
            if (entry->reading == change.after.reading && entry->reading != change.before->reading) {
                entry->reading = change.before->reading;
                changed = true;
            }
            if (entry->note == change.after.note && entry->note != change.before->note) {
                entry->note = change.before->note;
                changed = true;
            }
        }
        if (changed) {
            if (auto saved = LexiconSync::saveLexicon(entries); !saved) {
                SystemLog::write("Sivo: 纠错学习撤销失败: " + saved.error().message);
                return;
            }
        }
    }
    if (habitsBefore) {
        if (LexiconSync::loadHabits() != habitsAfter) {
            DebugTrace::log("learn 撤销：习惯文件已被改动，保留现有内容");
            return;
        }
        if (auto saved = LexiconSync::saveHabits(*habitsBefore); !saved)
            SystemLog::write("Sivo: 纠错学习撤销失败: " + saved.error().message);
    }
}

}  // namespace sivo::learning
