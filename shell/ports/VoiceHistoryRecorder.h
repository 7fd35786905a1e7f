#pragma once

#include <string_view>

#include "platform/base/Dates.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// Where every finalised voice text is recorded, whatever way it is then delivered.
// The voice subsystem installs the history file's writer with setShared(); this
// base records nothing.
class VoiceHistoryRecorder : public SharedPort<VoiceHistoryRecorder> {
public:
    virtual ~VoiceHistoryRecorder() = default;
    virtual void append(std::string_view text, SystemTime at) { (void)text, (void)at; }
};

}  // namespace sivo
