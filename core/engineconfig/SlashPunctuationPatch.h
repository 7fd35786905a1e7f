#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// Takes "/" out of the scheme's speller initials so that a single "/" goes
// straight to punctuation. The other initials are copied from the installed
// scheme file, so they stay as the scheme defines them.
struct SlashPunctuationPatch {
    static constexpr std::string_view beginMarker =
        "  # >>> Sivo 斜杠归标点（/ 移出始码，单击直接上屏，见 patch-rime-data）";
    static constexpr std::string_view endMarker = "  # <<< Sivo 斜杠归标点";
    static constexpr std::string_view fileHeader = "# Sivo 维护的万象方案补丁（make seed-rime / patch-rime-data 生成）";

    // The value of the schema's first "initials:" line, as written (quotes
    // included); nothing when there is none or it is empty.
    static std::optional<std::string> readInitials(std::string_view schema);
    // wanxiang.custom.yaml with the block "speller/initials: <initials without />".
    static std::string merged(std::string_view schemaInitials, std::string_view text);
    static std::vector<std::string> blockLines(std::string_view schemaInitials);
};

}  // namespace sivo
