#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// Text operations behind the program's managed blocks in the engine's YAML patch
// files: a run of lines fenced by a begin and an end marker comment, placed
// directly under the file's top-level "patch:" line. Everything outside the
// markers belongs to the user, except lines whose keys the program owns.
//
// Lines are split at LF. A CR that ends a line (a file saved with CR LF) is kept
// in the output but ignored when lines are compared, and lines the program adds
// to such a file get one too.
struct RimeManagedBlock {
    // The text without any earlier copy of the block and without lines starting
    // (once trimmed) with an owned prefix, with `block` placed under "patch:".
    // An empty or blank text becomes `fileHeader`, "patch:" and the block. The
    // result ends with exactly one line end.
    static std::string merge(const std::vector<std::string>& block, std::string_view text, std::string_view beginMarker,
                             std::string_view endMarker, const std::vector<std::string>& ownedKeyPrefixes,
                             std::string_view fileHeader);

    // The text without the lines whose trimmed form starts with a prefix.
    static std::string strippingOwnedKeys(std::string_view text, const std::vector<std::string>& prefixes);

    // The first mapping whose key line reads exactly `key` + ":" (trimmed), with
    // everything nested under it; trailing blank and comment lines left out.
    static std::optional<std::vector<std::string>> mappingBlock(std::string_view key, std::string_view text);
    // The text without that mapping; unchanged when there is none.
    static std::string removingMappingBlock(std::string_view key, std::string_view text);

    // Shared line rules: horizontal white space trimmed (and a final CR dropped);
    // the number of leading U+0020 spaces.
    static std::string trimmed(std::string_view line);
    static std::size_t indent(std::string_view line);
    static bool isBlankOrComment(std::string_view line);
};

}  // namespace sivo
