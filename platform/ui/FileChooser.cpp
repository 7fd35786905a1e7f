#include "platform/ui/FileChooser.h"

namespace sivo::ui {

namespace {

std::shared_ptr<FileChooser>& chooserSlot() {
    static std::shared_ptr<FileChooser> instance;
    return instance;
}

ApplicationIcons::Resolver& resolverSlot() {
    static ApplicationIcons::Resolver instance;
    return instance;
}

}  // namespace

FileChooser* FileChooser::shared() { return chooserSlot().get(); }
void FileChooser::setShared(std::shared_ptr<FileChooser> chooser) { chooserSlot() = std::move(chooser); }

std::optional<Image> ApplicationIcons::readFile(const std::string& icon) {
    const std::filesystem::path file(icon);
    if (!file.is_absolute() || file.extension() != ".png") return std::nullopt;
    Image image = Image::readPNG(file);
    if (image.isEmpty()) return std::nullopt;
    return image;
}

std::optional<Image> ApplicationIcons::image(const std::string& icon, int pixels) {
    if (icon.empty()) return std::nullopt;
    if (const auto& resolver = resolverSlot()) return resolver(icon, pixels);
    return readFile(icon);
}

void ApplicationIcons::setResolver(Resolver resolver) { resolverSlot() = std::move(resolver); }

}  // namespace sivo::ui
