#include "platform/graphics/RichText.h"

namespace sivo {

std::string RichParagraph::text() const {
    std::string out;
    for (const auto& run : runs) out += run.text;
    return out;
}

std::string RichText::plainText() const {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i) out += '\n';
        out += paragraphs[i].text();
    }
    return out;
}

}  // namespace sivo
