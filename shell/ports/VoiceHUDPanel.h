#pragma once

#include <string>

#include "platform/base/Geometry.h"
#include "shell/ports/PortSlot.h"
#include "shell/ports/VoicePhase.h"

namespace sivo {

// The voice display. The voice subsystem installs the working panel with
// setShared(); this base shows nothing.
class VoiceHUDPanel : public SharedPort<VoiceHUDPanel> {
public:
    virtual ~VoiceHUDPanel() = default;
    virtual void begin(const Rect& near) { (void)near; }
    virtual void advance(VoicePhase phase) { (void)phase; }
    virtual void fail(const std::string& message, const Rect& near) { (void)message, (void)near; }
    virtual void detach() {}
    virtual void reattach(const Rect& near) { (void)near; }
    virtual void hide() {}
    // The published level.
    virtual float level() const { return level_; }
    virtual void setLevel(float level) { level_ = level; }

private:
    float level_ = 0;
};

}  // namespace sivo
