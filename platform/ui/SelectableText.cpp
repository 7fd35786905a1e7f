#include "platform/ui/SelectableText.h"

namespace sivo::ui {

ViewPtr textSelectionGroup(ViewPtr child) { return std::make_shared<SelectionGroupView>(std::move(child)); }

}  // namespace sivo::ui
