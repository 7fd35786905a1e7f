#pragma once

#include <string>

#include "core/prefs/BindableFunction.h"
#include "core/prefs/PreferencesStore.h"

namespace sivo {

// The name of the modifier key that triggers `function` ("右 Option"), read from
// the key bindings each time: an unbound function names its default key; a compose
// key or a chord reads "触发键".
std::string boundModifierKeyName(BindableFunction function, const PreferencesStore& store = PreferencesStore());

}  // namespace sivo
