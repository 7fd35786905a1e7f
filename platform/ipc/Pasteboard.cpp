#include "platform/ipc/Pasteboard.h"

namespace sivo {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

void Pasteboard::clearContents() {
    text_.reset();
    ++changeCount_;
}

void Pasteboard::setString(const std::string& text) {
    text_ = text;
    ++changeCount_;
    if (writeThrough_) writeThrough_(text);
}

}  // namespace sivo
