#pragma once

#include <filesystem>

#include "core/meeting/MeetingManifest.h"
#include "platform/base/Result.h"

namespace sivo {

// The one reader and writer of meeting.json. Every write replaces the whole file
// in one step, so a reader (in this program or the other) never sees half of it,
// and a failed write leaves the previous manifest untouched.
struct MeetingManifestStore {
    // Pretty-printed, keys sorted, "/" unescaped, dates as 2026-03-01T01:30:00Z.
    static Result<void> save(const MeetingManifest& manifest, const std::filesystem::path& folder);
    // Fails when the file is missing, unreadable or not a manifest (a date in any
    // other form, fractional seconds included, makes the whole file unreadable).
    static Result<MeetingManifest> load(const std::filesystem::path& folder);
};

}  // namespace sivo
