#pragma once

#include <functional>
#include <string>

#include "platform/ui/HostingView.h"
#include "platform/ui/View.h"
#include "shell/settings/SettingsTheme.h"

namespace sivo {

// The scaffold of every section screen: a wrapping subtitle, the content in a
// vertical scroll view, and a footer that stays below it.
struct SectionPage {
    std::string subtitle;
    ui::ViewPtr content;
    ui::ViewPtr footer;  // may be null
    ui::ViewPtr body(const SettingsTheme& theme = SettingsTheme()) const;
};

// The heading of a group of controls: the title (with an optional trailing view
// beside it) and, when not empty, a caption under it.
struct GroupLabel {
    std::string title;
    std::string caption;
    ui::ViewPtr trailing;  // may be null
    ui::ViewPtr body(const SettingsTheme& theme = SettingsTheme()) const;
};

// Hands the window that hosts it to a callback (the view kit's binder).
using HostWindowBinder = ui::HostWindowBinder;

}  // namespace sivo
