#include "shell/app/SivoSettingsApp.h"

#include <algorithm>

#include "shell/chrome/SystemAppearance.h"

namespace sivo {

std::optional<int> SivoSettingsApp::runOption(const std::vector<std::string>& arguments, const Bundle& bundle,
                                              std::ostream& out) {
    if (std::find(arguments.begin(), arguments.end(), "--version") == arguments.end()) return std::nullopt;
    out << "SivoSettings " << bundle.infoString("CFBundleShortVersionString").value_or("?") << "\n";
    return 0;
}

std::unique_ptr<SettingsView> SivoSettingsApp::start(ui::HostingView& host) {
    SystemAppearance::receiver().startObserving();
    SystemAppearance::apply();
    // The meeting archive stays the port's base until the meeting subsystem's
    // archive and processing queue exist in this process.
    auto view = SettingsView::live();
    SettingsView* raw = view.get();
    raw->setInvalidation([&host] { host.rebuild(); });
    host.setRootBuilder([raw] { return raw->body(); });
    return view;
}

}  // namespace sivo
