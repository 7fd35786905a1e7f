#include "shell/stage/StageCaptions.h"

#include <algorithm>

#include "core/transform/TransformLanguage.h"
#include "platform/ui/CanvasView.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/InteractionViews.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ModifierViews.h"
#include "platform/ui/PositionViews.h"
#include "platform/ui/ShapeView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/SymbolView.h"
#include "platform/ui/TextView.h"
#include "shell/stage/StageConstants.h"
#include "shell/stage/StageKnob.h"
#include "shell/stage/VoiceExcludedAppsRow.h"

namespace sivo {

namespace {

using K = StageConstants;
constexpr double s = K::keyboardScale;

Color rgba(const Rgba& c) { return Color::srgb(c.r, c.g, c.b, c.a); }
constexpr double kCaptionFont = 10 * s;
constexpr double kHintFont = 8 * s;

// Lines set one under another, each ending at the trailing edge.
ui::ViewPtr trailingLines(const std::string& text, double size, Color color) {
    std::vector<ui::ViewPtr> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(ui::text(text.substr(start, end - start), Font::system(size), color));
        start = end + 1;
    }
    return ui::vstack(std::move(lines), ui::HAlign::trailing, 0);
}

ui::ViewPtr captionText(const std::string& text) { return trailingLines(text, kCaptionFont, Color::secondary()); }

// A triangle in a w × h box with its apex at the middle of the left (or bottom) edge.
ui::ViewPtr triangle(bool pointsLeft, double w, double h) {
    return ui::canvas(
        [pointsLeft](Canvas& canvas, Size box) {
            Path p;
            if (pointsLeft) {
                p.moveTo({0, box.height / 2});
                p.lineTo({box.width, 0});
                p.lineTo({box.width, box.height});
            } else {
                p.moveTo({box.width / 2, box.height});
                p.lineTo({0, 0});
                p.lineTo({box.width, 0});
            }
            p.closeSubpath();
            canvas.fill(p, Color::tertiary());
        },
        {w, h});
}

ui::ViewPtr fixedSize(ui::ViewPtr view, double w, double h, ui::Alignment a = ui::Alignment::center()) {
    return ui::frame(std::move(view), ui::FrameSpec::fixed(w, h, a));
}

// The hint text at its ideal size in a frame as wide as a caption, lines trailing.
ui::ViewPtr hintText(const std::string& hint) {
    return ui::frame(trailingLines(hint, kHintFont, Color::tertiary()),
                     ui::FrameSpec::fixed(K::captionWidthBase * s, std::nullopt, ui::Alignment::trailing()));
}

}  // namespace

ui::ViewPtr StageCaptions::pillLine(const std::string& prefix, const std::string& pill, const std::string& suffix,
                                    double fontSize) {
    std::vector<ui::ViewPtr> parts;
    if (!prefix.empty()) parts.push_back(ui::text(prefix, Font::system(fontSize), Color::secondary()));
    auto label = ui::padding(ui::text(pill, Font::system(fontSize), Color::white(1)),
                             EdgeInsets::symmetric(K::pillHPad * s, K::pillVPad * s));
    parts.push_back(ui::background(std::move(label), ui::shape(ui::ShapeSpec::capsule(), rgba(K::brandBlue))));
    if (!suffix.empty()) parts.push_back(ui::text(suffix, Font::system(fontSize), Color::secondary()));
    return ui::hstack(std::move(parts), ui::VAlign::center, 0);
}

ui::ViewPtr StageCaptions::composeActionLine(AsciiSwitchAction action, double fontSize) {
    switch (action) {
        case AsciiSwitchAction::commitText: return pillLine("将", "保留候选词", "", fontSize);
        case AsciiSwitchAction::commitCode: return pillLine("将", "保留拼音", "", fontSize);
        case AsciiSwitchAction::clear: return pillLine("将", "清空已输入", "", fontSize);
        case AsciiSwitchAction::noop: break;
    }
    return ui::text("不介入在途拼音", Font::system(fontSize), Color::secondary());
}

const std::vector<std::vector<FuzzyPinyinPair>>& StageCaptions::fuzzyRows() {
    using P = FuzzyPinyinPair;
    static const std::vector<std::vector<P>> rows{
        {P::zZh, P::cCh, P::sSh}, {P::nL, P::lR, P::rY}, {P::fH, P::gK}, {P::anAng, P::enEng, P::inIng}};
    return rows;
}

ui::ViewPtr StageCaptions::fuzzyChip(KeyboardStage& stage, FuzzyPinyinPair pair) {
    const bool on = stage.inputs().fuzzy().pairs.count(pair) > 0;
    auto text = ui::text(std::string(sivo::label(pair)),
                         Font::system(K::fuzzyChipFontSize * s, on ? FontWeight::semibold : FontWeight::regular),
                         on ? Color::white(1) : Color::secondary());
    auto chip = ui::background(
        ui::padding(std::move(text), EdgeInsets::symmetric(K::fuzzyChipHPad * s, K::fuzzyChipVPad * s)),
        ui::shape(ui::ShapeSpec::capsule(), on ? rgba(K::brandBlue) : Color::primary().opacity(K::fuzzyChipOffFill)));
    KeyboardStage* target = &stage;
    return ui::id(ui::onTap(
                      std::move(chip),
                      [target, pair, on] {
                          const auto& in = target->inputs();
                          FuzzyPinyin fuzzy = in.fuzzy();
                          if (on)
                              fuzzy.pairs.erase(pair);
                          else
                              fuzzy.pairs.insert(pair);
                          in.fuzzy.write(fuzzy);
                          target->bindingChanged(knobSpring());
                          if (in.applyFuzzy) in.applyFuzzy();
                      },
                      ui::ShapeSpec::capsule()),
                  "fuzzy:" + std::string(rawValue(pair)));
}

ui::ViewPtr StageCaptions::knobCaptionView(KeyboardStage& stage, KeyFeature feature) {
    const auto& in = stage.inputs();
    std::vector<ui::ViewPtr> lines;
    double spacing = 3 * s;
    switch (feature) {
        case KeyFeature::switchLanguage:
            if (const auto key = in.langKey())
                lines.push_back(pillLine("单击 ", std::string(displayName(*key)), " 切换中英文", kCaptionFont));
            lines.push_back(captionText("在拼音组词时切换中英文"));
            lines.push_back(composeActionLine(in.langCompose(), kCaptionFont));
            break;
        case KeyFeature::capsLock:
            lines.push_back(pillLine(in.capsLock() ? "单击或长按 " : "仅长按 ", "Caps", "", kCaptionFont));
            lines.push_back(captionText("切换锁定大小写"));
            break;
        case KeyFeature::candidates:
            lines.push_back(pillLine("每页 ", std::to_string(in.pageSize()), " 个候选", kCaptionFont));
            lines.push_back(pillLine("单击 ", "Tab", " 展开卷轴", kCaptionFont));
            break;
        case KeyFeature::tips:
            lines.push_back(captionText("输入相关词语时\n候选词左侧会弹出表情/提示"));
            lines.push_back(pillLine("单击 ", "~", " 选择", kCaptionFont));
            break;
        case KeyFeature::fuzzyPinyin:
            spacing = K::fuzzyChipRowGap * s;
            lines.push_back(captionText("点亮即两音互通，敲哪个都出"));
            for (const auto& row : fuzzyRows()) {
                std::vector<ui::ViewPtr> chips;
                for (auto pair : row) chips.push_back(fuzzyChip(stage, pair));
                lines.push_back(ui::hstack(std::move(chips), ui::VAlign::center, K::fuzzyChipGap * s));
            }
            break;
        default: return nullptr;
    }
    return ui::vstack(std::move(lines), ui::HAlign::trailing, spacing);
}

std::optional<std::string> StageCaptions::knobHint(KeyFeature feature) {
    switch (feature) {
        case KeyFeature::switchLanguage:
        case KeyFeature::capsLock: return "点击旋钮切换按键效果";
        case KeyFeature::candidates: return "点击旋钮或在光条处滑动\n调整候选词数量";
        case KeyFeature::tips:
        case KeyFeature::fuzzyPinyin: return std::nullopt;
        case KeyFeature::voiceInput: return "点击旋钮切换识别模型。点击淡蓝色按键切换功能快捷键";
        case KeyFeature::meetingRecording: return "先点击淡蓝色功能键，再点击淡绿色字符键设置快捷键";
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice:
        case KeyFeature::translateLanguage: return "所有翻译功能共用快捷键、模型，点击旋钮切换翻译模型";
    }
    return std::nullopt;
}

std::string StageCaptions::voiceKeyName(const KeyboardStage& stage) {
    return stage.voiceSlot ? std::string(displayName(*stage.voiceSlot)) : "右 Option";
}

std::string StageCaptions::translateKeyName(const KeyboardStage& stage) {
    return stage.translateSlot ? std::string(displayName(*stage.translateSlot)) : "右 Command";
}

double StageCaptions::hintRowHeight(KeyFeature feature) {
    const auto hint = knobHint(feature);
    if (!hint) return 0;
    double height = 0;
    std::size_t start = 0;
    while (start <= hint->size()) {
        std::size_t end = hint->find('\n', start);
        if (end == std::string::npos) end = hint->size();
        // Asked at every layout of the stage: the lines' layouts are shared, not set anew.
        height += TextLayout::cached(hint->substr(start, end - start), Font::system(kHintFont), {})->size().height;
        start = end + 1;
    }
    return std::max(height, 6 * s);
}

Rect StageCaptions::knobCaptionFrame(double originX, double top, KeyFeature feature, double hintHeight) {
    const bool fuzzy = feature == KeyFeature::fuzzyPinyin;
    const double w = std::max(originX - K::captionRightGapBase * s - K::panelLeading, 0.0);
    const double h = fuzzy ? K::fuzzyBlockHeightBase * s : 100 * s;
    const double hint = knobHint(feature) ? hintHeight : 0;
    const double centreY = top + 10 * s - hint / 2 + K::captionTopGapBase * s + h / 2;
    return Rect(K::panelLeading, centreY - h / 2, w, h);
}

ui::ViewPtr StageCaptions::knobCaptionLabel(KeyboardStage& stage, double originX, double top, KeyFeature feature) {
    const bool fuzzy = feature == KeyFeature::fuzzyPinyin;
    const double textWidth = (fuzzy ? K::fuzzyCaptionWidthBase : K::captionWidthBase) * s;
    std::vector<ui::ViewPtr> column;
    if (const auto hint = knobHint(feature)) {
        column.push_back(
            ui::hstack({hintText(*hint), triangle(true, 6 * s * 0.866, 6 * s)}, ui::VAlign::center, 3 * s));
        stage.hintRowHeight = hintRowHeight(feature);
    }
    if (auto caption = knobCaptionView(stage, feature))
        column.push_back(
            ui::frame(std::move(caption), ui::FrameSpec::fixed(textWidth, std::nullopt, ui::Alignment::trailing())));
    const Rect box = knobCaptionFrame(originX, top, feature, stage.hintRowHeight);
    auto block = fixedSize(ui::vstack(std::move(column), ui::HAlign::trailing, K::captionSectionGap * s), box.width(),
                           box.height(), {ui::HAlign::trailing, ui::VAlign::top});
    return ui::position(std::move(block), ui::Animated::fixed(box.midX()), ui::Animated::fixed(box.midY()));
}

ui::ViewPtr StageCaptions::languagePickers(KeyboardStage& stage) {
    KeyboardStage* target = &stage;
    auto picker = [target](const char* title, bool primary) {
        const auto& in = target->inputs();
        const std::string code = primary ? in.primaryCode() : in.secondaryCode();
        const auto current = TransformLanguage::preset(code);
        auto label = ui::hstack({ui::text(std::string(title), Font::system(kCaptionFont), Color::secondary()),
                                 ui::text(current ? current->displayName : code, Font::system(kCaptionFont)),
                                 ui::symbol("chevron.down", 7 * s, FontWeight::semibold, Color::secondary())},
                                ui::VAlign::center, 4 * s);
        return ui::id(ui::menuButton(std::move(label),
                                     [target, primary] {
                                         std::vector<ui::MenuItem> items;
                                         for (const auto& language : TransformLanguage::presets()) {
                                             const std::string chosen = language.code;
                                             items.push_back(
                                                 ui::MenuItem::button(language.displayName, [target, primary, chosen] {
                                                     const auto& in = target->inputs();
                                                     const auto& binding = primary ? in.primaryCode : in.secondaryCode;
                                                     if (binding() == chosen) return;
                                                     binding.write(chosen);
                                                     target->bindingChanged(Animation::none());
                                                     const auto& apply = primary ? in.applyPrimary : in.applySecondary;
                                                     if (apply) apply();
                                                 }));
                                         }
                                         return items;
                                     }),
                      primary ? "primaryLanguage" : "secondaryLanguage");
    };
    return ui::vstack({picker("主语言", true), picker("第二语言", false)}, ui::HAlign::trailing, 3 * s);
}

ui::ViewPtr StageCaptions::captionBody(KeyboardStage& stage, KeyFeature feature) {
    const auto& in = stage.inputs();
    std::vector<ui::ViewPtr> lines;
    switch (feature) {
        case KeyFeature::voiceInput: {
            lines.push_back(pillLine("单击 ", voiceKeyName(stage), " 开始 / 结束", kCaptionFont));
            lines.push_back(captionText("单击 Esc 取消"));
            lines.push_back(captionText("以下应用中停用，按键交给应用自带的语音输入"));
            VoiceExcludedAppsRow row;
            row.apps = in.voiceExcludedApps;
            // The row writes the list first: the stage shows it before it is stored.
            KeyboardStage* target = &stage;
            row.apply = [target] {
                target->bindingChanged(knobSpring());
                if (const auto& apply = target->inputs().applyVoiceExcludedApps) apply();
            };
            row.scale = s;
            lines.push_back(row.body());
            break;
        }
        case KeyFeature::meetingRecording:
            lines.push_back(pillLine("按下 ", in.meetingHotkey().label, " 选择录入声道", kCaptionFont));
            lines.push_back(captionText("开始录音后再次按下即可结束"));
            lines.push_back(captionText("系统全局快捷键不区分左右修饰键"));
            break;
        case KeyFeature::translateSelect:
            lines.push_back(pillLine("选中文本时双击 ", translateKeyName(stage), " 翻译选区", kCaptionFont));
            lines.push_back(captionText("可编辑选区：直接原地替换为译文"));
            lines.push_back(captionText("不可编辑选区（如 PDF）：弹出翻译面板展示译文"));
            break;
        case KeyFeature::translateCompose:
            lines.push_back(pillLine("未选中文本时双击 ", translateKeyName(stage), " 进入写译模式", kCaptionFont));
            lines.push_back(captionText("键入完成后单击回车转换成另一语言"));
            break;
        case KeyFeature::translateVoice:
            lines.push_back(pillLine("录音时单击 ", translateKeyName(stage), "", kCaptionFont));
            lines.push_back(captionText("识别并翻译为另一语言"));
            break;
        case KeyFeature::translateLanguage: lines.push_back(languagePickers(stage)); break;
        default: return nullptr;
    }
    return ui::vstack(std::move(lines), ui::HAlign::trailing, 3 * s);
}

Point StageCaptions::bottomCaptionOrigin(double originX, double kbW, double boardBottom) {
    const double right = originX + kbW;
    return {right - K::cornerCaptionRightGapBase * s - K::cornerCaptionWidth,
            boardBottom + K::cornerCaptionTopGapBase * s};
}

ui::ViewPtr StageCaptions::bottomCaption(KeyboardStage& stage, double originX, double kbW, double boardBottom,
                                         KeyFeature feature) {
    auto body = captionBody(stage, feature);
    if (!body) return nullptr;
    const Point origin = bottomCaptionOrigin(originX, kbW, boardBottom);
    auto framed = ui::frame(std::move(body), ui::FrameSpec::fixed(K::cornerCaptionWidth, std::nullopt,
                                                                  {ui::HAlign::trailing, ui::VAlign::top}));
    // Placed by its top-left corner: an offset from the stage's origin.
    return ui::offset(
        ui::frame(std::move(framed), ui::FrameSpec::fixed(std::nullopt, std::nullopt, ui::Alignment::topLeading())),
        ui::Animated::fixed(origin.x), ui::Animated::fixed(origin.y));
}

Point StageCaptions::cornerKnobHintCorner(double originX, double kbW, double boardTop, KeyFeature feature) {
    const double i = feature == KeyFeature::meetingRecording ? K::meetingHintStarSizeBase * s : 6 * s * 0.866;
    const double right = originX + kbW;
    const double d = K::knobDiameter * s;
    return {right - K::knobLeading * s - d / 2 + i / 2, boardTop + 7 * s + 10 * s - d / 2 - K::cornerKnobHintGap};
}

ui::ViewPtr StageCaptions::cornerKnobHint(double originX, double kbW, double boardTop, KeyFeature feature) {
    const auto hint = knobHint(feature);
    if (!hint) return nullptr;
    const bool meeting = feature == KeyFeature::meetingRecording;
    const double i = meeting ? K::meetingHintStarSizeBase * s : 6 * s * 0.866;
    auto icon = meeting ? fixedSize(ui::symbol("star.fill", i, FontWeight::regular, Color::tertiary()), i, i)
                        : triangle(false, i, 6 * s);
    auto row = ui::hstack({hintText(*hint), std::move(icon)}, ui::VAlign::center, 3 * s);
    const double w = i + K::captionWidthBase * s + 4 * s, h = 40 * s;
    const Point corner = cornerKnobHintCorner(originX, kbW, boardTop, feature);
    return ui::position(fixedSize(std::move(row), w, h, {ui::HAlign::trailing, ui::VAlign::bottom}),
                        ui::Animated::fixed(corner.x - w / 2), ui::Animated::fixed(corner.y - h / 2));
}

}  // namespace sivo
