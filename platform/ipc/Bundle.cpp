#include "platform/ipc/Bundle.h"

#include <plist/plist.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/base/AtomicFile.h"

namespace sivo {

namespace fs = std::filesystem;

namespace {

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

PlistPtr load(const fs::path& file) {
    auto bytes = AtomicFile::read(file);
    if (!bytes || bytes->empty() || bytes->size() > (16u << 20)) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
    return PlistPtr(root);
}

std::optional<std::string> stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (!value) return std::nullopt;
    std::string text(value);
    free(value);
    return text;
}

}  // namespace

Bundle::Bundle(fs::path url) : url_(std::move(url)) {}

Bundle Bundle::main() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return Bundle(fs::current_path());
    const fs::path macos = exe.parent_path();
    const fs::path contents = macos.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents") return Bundle(contents.parent_path());
    return Bundle(macos);
}

std::optional<Bundle> Bundle::shipped(const std::string& name) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const fs::path folder = exe.parent_path();
    std::vector<fs::path> candidates;
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents")
        candidates.push_back(folder.parent_path().parent_path().parent_path() / name);
    candidates.push_back(folder.parent_path() / name);
    candidates.push_back(folder.parent_path() / "lib" / "sivo" / name);
    for (const auto& candidate : candidates) {
        std::error_code ignored;
        if (fs::is_regular_file(candidate / "Contents" / "Info.plist", ignored)) return Bundle(candidate);
    }
    return std::nullopt;
}

std::optional<std::string> Bundle::infoString(const std::string& key) const { return readString(infoPlist(), key); }

std::optional<std::string> Bundle::readString(const fs::path& plist, const std::string& key, bool* rootIsDictionary) {
    if (rootIsDictionary) *rootIsDictionary = false;
    PlistPtr root = load(plist);
    if (!root || plist_get_node_type(static_cast<plist_t>(root.get())) != PLIST_DICT) return std::nullopt;
    if (rootIsDictionary) *rootIsDictionary = true;
    return stringOf(plist_dict_get_item(static_cast<plist_t>(root.get()), key.c_str()));
}

std::optional<std::map<std::string, std::string>> Bundle::readStrings(const fs::path& plist) {
    PlistPtr root = load(plist);
    if (!root || plist_get_node_type(static_cast<plist_t>(root.get())) != PLIST_DICT) return std::nullopt;
    std::map<std::string, std::string> strings;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(static_cast<plist_t>(root.get()), &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(static_cast<plist_t>(root.get()), it, &key, &value);
        if (!key) break;
        if (auto text = stringOf(value)) strings[key] = *text;
        free(key);
    }
    free(it);
    return strings;
}

}  // namespace sivo
