#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/ui/HostingView.h"

namespace sivo {

// A top-level GTK window that shows one HostingView edge to edge: a drawing area
// paints the views through a CairoCanvas at the widget's scale factor, and the
// pointer, wheel, touchpad, key and input-method events reach the views through the
// hosting view's one event entry. A transparent header bar keeps the window buttons
// over the drawing; a press on empty background moves the window. Under X11 the
// window manager is told the size limits. Main thread only; GTK must be usable
// (a display) before one is made.
class GtkHostWindow {
public:
    struct Options {
        std::string title;
        // The window's role name (the scene identifier).
        std::string identifier;
        Size defaultSize{620, 500};
        Size minimumSize{620, 440};
        // A fixed width: the window resizes vertically only.
        bool fixedWidth = true;
    };

    GtkHostWindow(ui::HostingView& host, Options options);
    ~GtkHostWindow();
    GtkHostWindow(const GtkHostWindow&) = delete;
    GtkHostWindow& operator=(const GtkHostWindow&) = delete;

    void present();
    void close();
    // Called once when the user closes the window.
    void setCloseHandler(std::function<void()> handler);
    // The appearance the window draws in (the process's, read at every frame).
    void setAppearanceSource(std::function<Appearance()> source);
    // Redraws (the appearance changed); GTK's theme takes its dark variant while the
    // appearance is dark.
    void redraw();

    // Initialises GTK; false without a display.
    static bool initialize();
    // Makes the process's pasteboard write through to the display's clipboard.
    static void connectClipboard();
    // Makes the desktop's file chooser, modal for this window, the process's
    // chooser, and application icons come from the display's icon theme.
    void connectDesktopDialogs();

private:
    void followAppearance();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sivo
