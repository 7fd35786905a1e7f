#pragma once

#include <vector>

#include "shell/stage/StagePage.h"

namespace sivo {

// The settings window's three stage pages (typing, voice, translation).
inline std::vector<StagePage> threePages() {
    using F = KeyFeature;
    return {{StageVariant::typing,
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
             "Translate"}};
}

}  // namespace sivo
