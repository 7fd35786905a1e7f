#pragma once

#include <string>

#include "platform/base/Dates.h"

namespace sivo {

// How the meeting archive shows a start time, in the user's time zone.
struct MeetingArchiveDateFormat {
    static constexpr const char* fullPattern = "yyyy年M月d日 HH:mm";
    static constexpr const char* compactPattern = "M月d日 HH:mm";

    // "2026年3月1日 09:30", where the full date is shown.
    static std::string full(SystemTime time) { return dates::formatLocal(time, fullPattern); }
    // "3月1日 09:30", on the cards.
    static std::string compact(SystemTime time) { return dates::formatLocal(time, compactPattern); }
};

}  // namespace sivo
