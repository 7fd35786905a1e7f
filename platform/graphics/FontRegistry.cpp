#include "platform/graphics/FontRegistry.h"

#include <fontconfig/fontconfig.h>

#include <string>

#include "platform/graphics/TextLayout.h"

namespace sivo::fonts {

bool registerFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    FcConfig* config = FcConfigGetCurrent();
    if (!config) return false;
    const std::string path = file.string();
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    text_detail::fontsChanged();
    return true;
}

bool isFamilyAvailable(std::string_view family) {
    FcPattern* pattern = FcPatternCreate();
    const std::string name(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(FcConfigGetCurrent(), pattern, objects);
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace sivo::fonts
