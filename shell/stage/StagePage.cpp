#include "shell/stage/StagePage.h"

namespace sivo {

const std::vector<StagePage>& inputStagePages() {
    using F = KeyFeature;
    static const std::vector<StagePage> list = {
        {StageVariant::typing,
         StageTouchBarDecoration::none,
         {F::switchLanguage, F::capsLock, F::candidates, F::tips, F::fuzzyPinyin},
         "键入",
         "Typing"},
        {StageVariant::corner,
         StageTouchBarDecoration::voiceMeter,
         {F::voiceInput, F::meetingRecording},
         "语音",
         "Voice"},
        {StageVariant::corner,
         StageTouchBarDecoration::translation,
         {F::translateSelect, F::translateCompose, F::translateVoice, F::translateLanguage},
         "翻译",
         "Translate"},
    };
    return list;
}

}  // namespace sivo
