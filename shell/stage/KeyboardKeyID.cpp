#include "shell/stage/KeyboardKeyID.h"

namespace sivo {

std::string KeyboardKeyID::name() const {
    switch (kind_) {
        case Kind::character: return "character(" + label(character_) + ")";
        case Kind::caps: return "caps";
        case Kind::shiftL: return "shiftL";
        case Kind::shiftR: return "shiftR";
        case Kind::controlL: return "controlL";
        case Kind::controlR: return "controlR";
        case Kind::optionL: return "optionL";
        case Kind::optionR: return "optionR";
        case Kind::commandR: return "commandR";
        case Kind::tab: return "tab";
    }
    return {};
}

}  // namespace sivo
