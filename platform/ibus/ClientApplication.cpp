#include "platform/ibus/ClientApplication.h"

#include "platform/base/Text.h"

namespace sivo::ibus {
namespace {

bool same(const std::string& a, const std::string& b) { return !a.empty() && text::asciiEqualIgnoringCase(a, b); }

std::string lastPart(const std::string& identifier) {
    const auto dot = identifier.rfind('.');
    return dot == std::string::npos ? identifier : identifier.substr(dot + 1);
}

}  // namespace

std::optional<std::string> ClientApplication::identify(const Window& window,
                                                       const std::vector<Workspace::InstalledApplication>& catalogue) {
    using Rule = bool (*)(const Window&, const Workspace::InstalledApplication&);
    const Rule rules[] = {
        [](const Window& w, const Workspace::InstalledApplication& a) { return same(a.identifier, w.className); },
        [](const Window& w, const Workspace::InstalledApplication& a) { return same(a.identifier, w.instance); },
        [](const Window& w, const Workspace::InstalledApplication& a) {
            return same(lastPart(a.identifier), w.className) || same(lastPart(a.identifier), w.instance);
        },
        [](const Window& w, const Workspace::InstalledApplication& a) {
            return w.executable && a.executable && a.executable->filename() == w.executable->filename();
        },
        [](const Window& w, const Workspace::InstalledApplication& a) {
            return a.executable && same(a.executable->filename().string(), w.instance);
        },
    };
    for (Rule rule : rules)
        for (const auto& app : catalogue)
            if (rule(window, app)) return app.identifier;
    return std::nullopt;
}

}  // namespace sivo::ibus
