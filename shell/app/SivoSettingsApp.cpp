#include "shell/app/SivoSettingsApp.h"

#include <algorithm>

#include "shell/chrome/SystemAppearance.h"
#include "shell/meeting/CloudMeetingProcessingQueue.h"
#include "shell/meeting/MeetingFolderArchive.h"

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
    // The meeting archive reads the meeting folders; its commands go to this
    // process's own processing queue.
    MeetingProcessingQueue::setShared(std::make_shared<CloudMeetingProcessingQueue>());
    MeetingArchive::setShared(std::make_shared<MeetingFolderArchive>());
    auto view = SettingsView::live();
    SettingsView* raw = view.get();
    raw->setInvalidation([&host] { host.rebuild(); });
    host.setRootBuilder([raw] { return raw->body(); });
    return view;
}

}  // namespace sivo
