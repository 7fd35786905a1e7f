#pragma once

#include "platform/ui/KeyCodes.h"

namespace sivo::imk {
// The input method names keys by the same virtual codes as the view kit.
namespace keyCode = ui::keyCode;
}  // namespace sivo::imk
