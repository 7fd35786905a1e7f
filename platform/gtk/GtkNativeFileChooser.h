#pragma once

#include <gtk/gtk.h>

#include "platform/ui/FileChooser.h"

namespace sivo {

// The desktop's own file chooser (GtkFileChooserNative, a portal's dialog where one
// runs), modal for a window. The files are only named back, never opened.
class GtkNativeFileChooser final : public ui::FileChooser {
public:
    explicit GtkNativeFileChooser(GtkWindow* parent);
    ~GtkNativeFileChooser() override;
    void choose(const Request& request, Completion completion) override;

    // Application icons from the default display's icon theme (absolute files too).
    static void connectIconTheme();

private:
    GtkWindow* parent_;
};

}  // namespace sivo
