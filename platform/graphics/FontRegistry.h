#pragma once

#include <filesystem>
#include <string_view>

// Fonts the program brings with it, made known to this process only.
namespace sivo::fonts {

// Adds one font file to fontconfig's application fonts for this process. False when
// the file is missing or fontconfig cannot read it.
bool registerFile(const std::filesystem::path& file);

// Whether fontconfig knows a font of this family (system or registered).
bool isFamilyAvailable(std::string_view family);

}  // namespace sivo::fonts
