#include "core/engineconfig/TipsKeyPatch.h"

#include "core/engineconfig/RimeManagedBlock.h"

namespace sivo {

std::vector<std::string> TipsKeyPatch::blockLines() {
    return {std::string(beginMarker), "  key_binder/tips_key: \"grave\"", std::string(endMarker)};
}

std::string TipsKeyPatch::merged(std::string_view text) {
    static const std::vector<std::string> owned{"key_binder/tips_key"};
    return RimeManagedBlock::merge(blockLines(), text, beginMarker, endMarker, owned, fileHeader);
}

}  // namespace sivo
