#include "platform/base/Dates.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace sivo {
namespace {

std::mutex& clockMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const Clock>& installedClock() {
    static std::shared_ptr<const Clock> clock;
    return clock;
}

// What Clock::current() hands out: it asks whichever clock is installed at the
// time of each call, so a reference kept across setCurrent() stays valid.
class CurrentClock final : public Clock {
public:
    SystemTime now() const override {
        std::shared_ptr<const Clock> clock;
        {
            std::lock_guard lock(clockMutex());
            clock = installedClock();
        }
        return clock ? clock->now() : std::chrono::system_clock::now();
    }
};

}  // namespace

const Clock& Clock::current() {
    static const CurrentClock clock;
    return clock;
}

void Clock::setCurrent(std::shared_ptr<const Clock> clock) {
    std::lock_guard lock(clockMutex());
    installedClock() = std::move(clock);
}

namespace dates {
namespace {

using namespace std::chrono;

UDate toUDate(SystemTime time) { return static_cast<UDate>(floor<milliseconds>(time.time_since_epoch()).count()); }

// Formatters are costly to build; each thread keeps one per pattern and zone.
// The local zone follows TZ as it is when called (tests change it).
class Formatters {
public:
    icu::SimpleDateFormat* get(std::string_view pattern, bool utc) {
        std::string zoneKey = utc ? std::string("\x01UTC") : localZoneKey();
        if (zoneKey != zoneKey_) {
            cache_.clear();
            zoneKey_ = zoneKey;
        }
        std::string key = (utc ? "u" : "l") + std::string(pattern);
        auto found = cache_.find(key);
        if (found != cache_.end()) return found->second.get();

        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
            icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) return nullptr;
        if (utc) {
            format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        } else {
            format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
        }
        format->setLenient(false);
        return cache_.emplace(key, std::move(format)).first->second.get();
    }

private:
    static std::string localZoneKey() {
        const char* tz = std::getenv("TZ");
        return tz ? "=" + std::string(tz) : std::string("-");
    }

    std::string zoneKey_;
    std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache_;
};

Formatters& formatters() {
    thread_local Formatters instance;
    return instance;
}

std::string format(SystemTime time, std::string_view pattern, bool utc) {
    icu::SimpleDateFormat* formatter = formatters().get(pattern, utc);
    if (!formatter) return {};
    icu::UnicodeString out;
    formatter->format(toUDate(time), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::optional<SystemTime> parse(std::string_view text, std::string_view pattern, bool utc) {
    icu::SimpleDateFormat* formatter = formatters().get(pattern, utc);
    if (!formatter) return std::nullopt;
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    UDate date = formatter->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return fromSecondsSince1970(date / 1000.0);
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string formatLocal(SystemTime time, std::string_view pattern) { return format(time, pattern, false); }

std::string formatUTC(SystemTime time, std::string_view pattern) { return format(time, pattern, true); }

std::optional<SystemTime> parseLocal(std::string_view text, std::string_view pattern) {
    return parse(text, pattern, false);
}

std::optional<SystemTime> parseUTC(std::string_view text, std::string_view pattern) {
    return parse(text, pattern, true);
}

std::string iso8601(SystemTime time) {
    auto seconds = floor<std::chrono::seconds>(time);
    auto day = floor<days>(seconds);
    year_month_day date{day};
    hh_mm_ss<std::chrono::seconds> clock{seconds - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::optional<SystemTime> parseISO8601(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss then Z or ±hh:mm
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    int y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    int offsetMinutes = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        int oh, om;
        if ((text[19] != '+' && text[19] != '-') || text[22] != ':' || !digits(text, 20, 2, oh) ||
            !digits(text, 23, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (text[19] == '-' ? -1 : 1);
    }
    year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    auto time = sys_days{date} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
    // Nanosecond ticks span only the years 1677 to 2262; beyond them the cast overflows.
    constexpr auto limit = duration_cast<seconds>(SystemTime::duration::max());
    if (time.time_since_epoch() > limit || time.time_since_epoch() < -limit) return std::nullopt;
    return time_point_cast<SystemTime::duration>(time);
}

double secondsSince1970(SystemTime time) { return duration<double>(time.time_since_epoch()).count(); }

std::optional<SystemTime> fromSecondsSince1970(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    using Ticks = SystemTime::duration;
    // Well inside the tick range, so the conversion below cannot overflow.
    const double limit = duration<double>(Ticks::max()).count() * 0.99;
    if (seconds >= limit || seconds <= -limit) return std::nullopt;
    return SystemTime(duration_cast<Ticks>(duration<double>(seconds)));
}

}  // namespace dates
}  // namespace sivo
