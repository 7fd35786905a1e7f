#pragma once

#include <filesystem>

#include "core/prefs/PreferencesStore.h"

namespace sivo {

// Turns the keyboard preferences into the program's managed blocks of the
// engine's patch files in `rimeDir` (Library/Sivo/Rime), writing a file only when
// its text changes:
//   default.custom.yaml   page size and language-switch keys (created when missing)
//   wanxiang.custom.yaml  page-size override stripped, tips key, slash punctuation,
//                         fuzzy pinyin (only patched when it exists)
// No error reaches the caller; failures go to the system log.
struct KeyboardConfigSync {
    // True when at least one of the two files was written.
    static bool sync(const std::filesystem::path& rimeDir, const PreferencesStore& store = PreferencesStore());

private:
    static bool syncWanxiangCustom(const std::filesystem::path& rimeDir, const PreferencesStore& store);
};

}  // namespace sivo
