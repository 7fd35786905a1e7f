#include "shell/input/TranslateRoute.h"

#include "core/prefs/DebugTag.h"
#include "core/prefs/DebugTrace.h"
#include "core/prefs/PreferencesStore.h"
#include "core/transform/HostAppProfile.h"
#include "core/transform/TransformLanguage.h"
#include "platform/base/Text.h"
#include "platform/imk/KeyCodes.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/input/ClientCaret.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/TextTransformerSource.h"

namespace sivo {

using imk::NSNotFound;
using imk::Range;
using imk::TextInput;
namespace keyCode = imk::keyCode;

TranslateRoute::TranslateRoute(Actions actions)
    : actions_(std::move(actions)),
      selectionTranslator_(SelectionTranslator::make()),
      self_(std::make_shared<TranslateRoute*>(this)) {}

TranslateRoute::~TranslateRoute() {
    cancelModeTranslate();
    selectionTranslator_->cancel();
}

std::optional<std::string> TranslateRoute::insertableText(const imk::Event& event) {
    if (event.modifierFlags & (imk::flags::command | imk::flags::control)) return std::nullopt;
    if (event.characters.empty()) return std::nullopt;
    for (char32_t c : text::toCodePoints(event.characters)) {
        if (c <= 0x1F || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF)) return std::nullopt;
    }
    return event.characters;
}

void TranslateRoute::reset() {
    selectionTranslator_->cancel();
    cancelModeTranslate();
    mode_ = TranslateInputMode();
}

bool TranslateRoute::translateFire(const std::shared_ptr<TextInput>& shared, bool composing) {
    TextInput& client = *shared;
    const std::string prefix = std::string(DebugTag::inPlaceTranslate) + client.bundleIdentifier().value_or("?");
    if (composing) {
        DebugTrace::log(std::string(DebugTag::inPlaceTranslate) + "组字中，忽略手势");
        return true;
    }
    const Rect caret = ClientCaret::rect(client);
    const Range range = client.selectedRange();
    auto rangeText = [&] { return "(" + std::to_string(range.location) + "," + std::to_string(range.length) + ")"; };
    auto toggle = [&] {
        auto effect = mode_.toggle();
        applyTranslateEffect(effect, client);
        return true;
    };
    if (range.location != NSNotFound && range.length >= 1 && selectionTranslator_->translate(shared, range, caret)) {
        DebugTrace::log(prefix + " IMK 正路 range=" + rangeText());
        return true;
    }
    auto& reader = AXSelectionReader::shared();
    if (!reader.isTrusted()) {
        DebugTrace::log(prefix + " 未授辅助功能，按旧语义开关模式");
        return toggle();
    }
    const auto probe = reader.probeSelection();
    switch (probe.kind) {
        case AXSelectionReader::SelectionProbe::Kind::selection: {
            const auto count = std::to_string(text::graphemeCount(probe.text));
            if (probe.editable) {
                DebugTrace::log(prefix + " AX 可编辑选区 " + count + " 字（IMK range=" + rangeText() +
                                "），走回落替换");
                selectionTranslator_->translateFallback(probe.text, shared, caret);
                return true;
            }
            DebugTrace::log(prefix + " AX 选区在只读区（" + count + " 字），让 S4 浮卡接手");
            return false;
        }
        case AXSelectionReader::SelectionProbe::Kind::noSelection:
            if (probe.editable) {
                DebugTrace::log(prefix + " 可编辑域无选区，开关翻译输入模式");
                return toggle();
            }
            DebugTrace::log(prefix + " 只读区无选区，让 S4 接手");
            return false;
        case AXSelectionReader::SelectionProbe::Kind::unavailable: break;
    }
    if (range.location != NSNotFound && range.length == 0) {
        DebugTrace::log(prefix + " AX 不可用但 IMK 报无选区（loc=" + std::to_string(range.location) +
                        "），开关翻译输入模式");
        return toggle();
    }
    DebugTrace::log(prefix + " AX 不可用（IMK range=" + rangeText() + "），让 S4 接手");
    return false;
}

bool TranslateRoute::handleDeclinedKey(const imk::Event& event, TextInput& client) {
    TranslateInputMode::Effect effect;
    switch (event.keyCode) {
        case keyCode::returnKey:
        case keyCode::keypadEnter: effect = mode_.enter(); break;
        case keyCode::deleteKey: effect = mode_.backspace(); break;
        case keyCode::escape: effect = mode_.escape(); break;
        default: {
            auto text = insertableText(event);
            if (!text) return false;
            effect = mode_.append(*text);
        }
    }
    return applyTranslateEffect(effect, client);
}

bool TranslateRoute::applyTranslateEffect(const TranslateInputMode::Effect& effect, TextInput& client) {
    using Kind = TranslateInputMode::Effect::Kind;
    bool consumed = true;
    std::optional<std::string> notice;
    switch (effect.kind) {
        case Kind::requestTranslate: notice = beginModeTranslate(effect.text); break;
        case Kind::commitOriginal:
        case Kind::commitTranslated:
            cancelModeTranslate();
            if (actions_.commit) actions_.commit(client, effect.text);
            break;
        case Kind::updateDisplay:
            if (actions_.refresh) actions_.refresh(client);
            break;
        case Kind::cancelTranslate: cancelModeTranslate(); break;
        case Kind::none: break;
        case Kind::passthrough: consumed = false; break;
    }
    syncModeChip();
    // Over the pinned chip, so that the pin does not wipe it and it returns to the pin.
    if (notice) StatusChipPanel::shared().flash(*notice, ClientCaret::rect(client), 3);
    return consumed;
}

std::optional<std::string> TranslateRoute::beginModeTranslate(const std::string& text) {
    auto& source = TextTransformerSource::shared();
    auto transformer = source.transformer();
    if (!transformer) {
        mode_.failTranslate();
        return "未登录：请在设置台登录 Sivo 账号后再使用翻译";
    }
    const std::uint64_t id = ++nextModeTask_;
    modeTask_ = ModeTask{id, CancellationSource()};
    const CancellationToken token = modeTask_->cancel.token();
    std::weak_ptr<TranslateRoute*> weak = self_;
    transformer->transform(
        text, TransformIntent::translate, source.context(HostAppProfile::defaultProfile()), token,
        [weak, id, token, text](Result<std::string> result) {
            auto self = weak.lock();
            if (!self || token.isCancelled()) return;
            TranslateRoute& route = **self;
            if (route.modeTask_ && route.modeTask_->id == id) route.modeTask_.reset();
            auto client = route.actions_.client ? route.actions_.client() : nullptr;
            if (result.ok()) {
                // An empty translation commits the draft as typed.
                const auto effect = route.mode_.finishTranslate(result.value().empty() ? text : result.value());
                if (client)
                    route.applyTranslateEffect(effect, *client);
                else
                    route.syncModeChip();
                return;
            }
            route.mode_.failTranslate();
            route.syncModeChip();
            if (client)
                StatusChipPanel::shared().flash("翻译失败：" + text::graphemePrefix(result.error().message, 60),
                                                ClientCaret::rect(*client), 3);
        });
    return std::nullopt;
}

void TranslateRoute::cancelModeTranslate() {
    if (!modeTask_) return;
    modeTask_->cancel.cancel();
    modeTask_.reset();
}

void TranslateRoute::syncModeChip() {
    auto& chip = StatusChipPanel::shared();
    if (!mode_.isOn()) {
        chip.unpin();
        return;
    }
    if (mode_.isTranslating()) {
        chip.pin("翻译中…");
        return;
    }
    const auto code = PreferencesStore().string("sivo.language.secondary");
    const auto language = code ? TransformLanguage::preset(*code) : std::nullopt;
    chip.pin("译写 → " + language.value_or(TransformLanguage::english()).displayName);
}

}  // namespace sivo
