#include "platform/ipc/GlobalDefaults.h"

#include <plist/plist.h>

#include <functional>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/ipc/Bundle.h"

namespace sivo {

namespace fs = std::filesystem;

fs::path GlobalDefaults::file() { return paths::home() / "Library" / "Preferences" / ".GlobalPreferences.plist"; }

bool GlobalDefaults::domainExists() {
    bool isDictionary = false;
    Bundle::readString(file(), "", &isDictionary);
    return isDictionary;
}

std::optional<std::string> GlobalDefaults::string(const std::string& key) { return Bundle::readString(file(), key); }

namespace {

Result<void> edit(const std::function<void(plist_t)>& change) {
    plist_t root = nullptr;
    if (auto bytes = AtomicFile::read(GlobalDefaults::file()); bytes && !bytes->empty())
        plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        if (root) plist_free(root);
        root = plist_new_dict();
    }
    change(root);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    std::string text(xml ? xml : "", length);
    if (xml) free(xml);
    std::error_code error;
    fs::create_directories(GlobalDefaults::file().parent_path(), error);
    if (auto failed = AtomicFile::write(GlobalDefaults::file(), text, 0600))
        return Error{"defaults", failed.value(), "无法写入全局偏好"};
    return {};
}

}  // namespace

Result<void> GlobalDefaults::setString(const std::string& key, const std::string& value) {
    return edit([&](plist_t root) { plist_dict_set_item(root, key.c_str(), plist_new_string(value.c_str())); });
}

Result<void> GlobalDefaults::setInteger(const std::string& key, std::int64_t value) {
    return edit(
        [&](plist_t root) { plist_dict_set_item(root, key.c_str(), plist_new_uint(static_cast<uint64_t>(value))); });
}

Result<void> GlobalDefaults::remove(const std::string& key) {
    return edit([&](plist_t root) {
        if (plist_dict_get_item(root, key.c_str())) plist_dict_remove_item(root, key.c_str());
    });
}

}  // namespace sivo
