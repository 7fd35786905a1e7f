#include "shell/selection/SelectionTranslator.h"

#include "core/prefs/DebugTag.h"
#include "core/prefs/DebugTrace.h"
#include "core/transform/HostAppProfile.h"
#include "platform/base/Text.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/TextTransformerSource.h"

namespace sivo::selection {

namespace {

constexpr const char* kSelectionChanged = "选区已变化，翻译取消";

void flash(const std::string& text, const Rect& caret, double seconds) {
    StatusChipPanel::shared().flash(text, caret, seconds);
}

}  // namespace

std::shared_ptr<SelectionTranslator> SelectionTranslator::create() {
    return std::shared_ptr<SelectionTranslator>(new SelectionTranslator());
}

void SelectionTranslator::cancel() {
    if (!task_) return;
    task_->cancel.cancel();
    task_.reset();
}

bool SelectionTranslator::translate(const std::shared_ptr<imk::TextInput>& client, imk::Range range,
                                    const Rect& caret) {
    if (busy()) return true;
    if (!client) return false;
    auto text = client->substring(range);
    if (!text || text::trimWhitespaceAndNewlines(*text).empty()) return false;
    begin(*text, caret, inputMethodReplace(client, range, *text, caret));
    return true;
}

void SelectionTranslator::translateFallback(const std::string& text, const std::shared_ptr<imk::TextInput>& client,
                                            const Rect& caret) {
    if (busy()) return;
    begin(text, caret, accessibilityReplace(client, text, caret));
}

SelectionTranslator::ReplaceStep SelectionTranslator::inputMethodReplace(std::weak_ptr<imk::TextInput> client,
                                                                         imk::Range range, std::string original,
                                                                         Rect caret) {
    return [client, range, original, caret](const std::string& translated, CancellationToken,
                                            std::function<void(bool)> done) {
        // The user may have typed over the range and selected it again: its text
        // must still be what was translated.
        auto c = client.lock();
        if (c && c->selectedRange() == range && c->substring(range) == original) {
            c->insertText(translated, range);
            done(true);
            return;
        }
        flash(kSelectionChanged, caret, kNoticeSeconds);
        done(false);
    };
}

SelectionTranslator::ReplaceStep SelectionTranslator::accessibilityReplace(std::weak_ptr<imk::TextInput> client,
                                                                           std::string probed, Rect caret) {
    return [client, probed, caret](const std::string& translated, CancellationToken cancel,
                                   std::function<void(bool)> done) {
        using Kind = AXSelectionReader::SelectionProbe::Kind;
        const auto probe = AXSelectionReader::shared().probeSelection();
        if (probe.kind == Kind::noSelection || (probe.kind == Kind::selection && probe.text != probed)) {
            flash(kSelectionChanged, caret, kNoticeSeconds);
            done(false);
            return;
        }
        // No replacement range: the client replaces its own current selection.
        if (auto c = client.lock()) c->insertText(translated, imk::Range::notFound());
        MainLoop::main().postAfter(kInsertSettle, [probed, translated, cancel, done] {
            if (cancel.isCancelled()) return done(false);
            auto& reader = AXSelectionReader::shared();
            const auto again = reader.probeSelection();
            if (again.kind == Kind::selection && again.text == probed) {
                DebugTrace::log(std::string(DebugTag::inPlaceTranslate) + "insertText 未吃掉选区，改走 Cmd+V 粘贴替换");
                reader.pasteReplace(translated, {}, [done](Result<void>) { done(true); });
                return;
            }
            DebugTrace::log(std::string(DebugTag::inPlaceTranslate) + "insertText 替换生效");
            done(true);
        });
    };
}

void SelectionTranslator::begin(const std::string& text, const Rect& caret, ReplaceStep replace) {
    if (text::graphemeCount(text) > kMaxCharacters) {
        flash("选区超过 2000 字，请分段翻译", caret, kNoticeSeconds);
        return;
    }
    auto& source = TextTransformerSource::shared();
    auto transformer = source.transformer();
    if (!transformer) {
        flash("未登录：请在设置台登录 Sivo 账号后再使用翻译", caret, kFailureSeconds);
        return;
    }
    flash("译…", caret, kWorkingSeconds);
    auto context = source.context(HostAppProfile::defaultProfile());

    const std::uint64_t id = ++nextTask_;
    task_ = Task{id, CancellationSource()};
    const CancellationToken token = task_->cancel.token();
    std::weak_ptr<SelectionTranslator> weak = weak_from_this();
    auto finish = [weak, id] {
        auto self = weak.lock();
        if (self && self->task_ && self->task_->id == id) self->task_.reset();
    };
    transformer->transform(text, TransformIntent::translate, std::move(context), token,
                           [token, caret, replace = std::move(replace), finish](Result<std::string> result) {
                               // Dropped: the controller lost focus, nothing more is shown.
                               if (token.isCancelled()) return finish();
                               if (!result.ok()) {
                                   flash("翻译失败：" + text::graphemePrefix(result.error().message, kErrorCharacters),
                                         caret, kFailureSeconds);
                                   return finish();
                               }
                               if (result.value().empty()) {
                                   flash("翻译输出为空，已放弃", caret, kNoticeSeconds);
                                   return finish();
                               }
                               replace(result.value(), token, [finish](bool replaced) {
                                   // The chip says "译…" until now; a refused step has shown its own word.
                                   if (replaced) StatusChipPanel::shared().hide();
                                   finish();
                               });
                           });
}

}  // namespace sivo::selection
