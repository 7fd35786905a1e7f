#pragma once

#include <filesystem>

#include "platform/graphics/TextLayout.h"

namespace sivo {

// The candidate window's font: the system font of a size whose fallback cascade ends
// with the two fonts of the shell's resource bundle ("PlangothicP1" and
// "PlangothicP2"), so that Han characters no system font covers still render.
// Main thread only.
class CandidateFont {
public:
    CandidateFont() = delete;

    // The candidate font of that point size; the same object for the same size.
    static const Font& font(double size);

    // The shell's resource bundle "SivoKit_SivoMacShell.bundle": beside the program
    // (../Resources from its folder), else in the build tree's bundle.
    static std::filesystem::path resourceBundle();
    // Points the lookup at another bundle folder; effective only before the first
    // font is made (tests).
    static void setResourceBundle(std::filesystem::path folder);
    // Whether registering the bundle's fonts succeeded for at least one file.
    static bool registered();
};

}  // namespace sivo
