#pragma once

#include <filesystem>

#include "shell/ports/PortSlot.h"

namespace sivo {

// Turns a recorded meeting folder into published minutes. The recorder hands it
// every prepared folder and has it resume unfinished ones when it comes up; the
// settings program's archive drives it too. This base does nothing: the working
// queue is installed with setShared()
// (tests install doubles the same way).
class MeetingProcessingQueue : public SharedPort<MeetingProcessingQueue> {
public:
    virtual ~MeetingProcessingQueue() = default;

    // Starts processing `folder` unless a run for it is going already.
    virtual void enqueue(const std::filesystem::path& folder) { (void)folder; }
    // Enqueues every meeting under the meetings root whose processing is unfinished.
    virtual void resumePending() {}
};

}  // namespace sivo
