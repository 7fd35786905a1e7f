#pragma once

namespace sivo {

// Which backends the desktop services of a program get.
enum class DesktopKind {
    // Everything in this process: the scripted accessibility tree, event stream,
    // key injection and running applications, the local pasteboard and trust,
    // notifications within the process and no sound hardware (tests and tools).
    scripted,
    // The programs': the desktop services kept in this process as above, with
    // notifications on the session bus and sound through PulseAudio.
    session,
    // The input method's: as session, with the X display's backends where there is
    // a display (the pasteboard as the CLIPBOARD selection, the global hot keys as
    // key grabs, the event stream as XInput2's raw events, copy and paste pressed
    // through XTEST, the running applications and the frontmost one as the window
    // manager lists and activates their windows). Says in the system log which
    // backend each service took.
    desktop,
};

// The composition roots' one choice of every desktop service: each is installed
// here with setShared, replacing whatever was installed before.
void installDesktop(DesktopKind kind);

}  // namespace sivo
