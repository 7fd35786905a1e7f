#include "core/meeting/StyledText.h"

namespace sivo {

std::string StyledBlock::text() const {
    std::string out;
    for (const auto& run : runs) out += run.text;
    return out;
}

std::string StyledText::plainText() const {
    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i) out += '\n';
        out += blocks[i].text();
    }
    return out;
}

}  // namespace sivo
