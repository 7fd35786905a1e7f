#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sivo {

using SystemTime = std::chrono::system_clock::time_point;

// Wall-clock time, injectable so that tests fix it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual SystemTime now() const = 0;

    // The process-wide clock (the system clock unless a test installs another).
    static const Clock& current();
    static void setCurrent(std::shared_ptr<const Clock> clock);  // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    SystemTime now() const override { return std::chrono::system_clock::now(); }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(SystemTime time) : time_(time) {}
    SystemTime now() const override { return time_; }
    void set(SystemTime time) { time_ = time; }
    void advance(std::chrono::milliseconds by) { time_ += by; }

private:
    SystemTime time_;
};

namespace dates {

// Formats in the local time zone (TZ) with an ICU pattern, e.g. "MM-dd HH:mm:ss.SSS".
std::string formatLocal(SystemTime time, std::string_view pattern);
// Formats in UTC with an ICU pattern.
std::string formatUTC(SystemTime time, std::string_view pattern);

// Parses `text` as a whole with an ICU pattern, strictly, in the local time zone /
// in UTC; nullopt when it does not match.
std::optional<SystemTime> parseLocal(std::string_view text, std::string_view pattern);
std::optional<SystemTime> parseUTC(std::string_view text, std::string_view pattern);

// ISO 8601 in UTC with whole seconds: "2026-12-12T17:46:53Z".
std::string iso8601(SystemTime time);
// Parses "yyyy-MM-ddTHH:mm:ssZ" or with a "+hh:mm"/"-hh:mm" offset. Fractional
// seconds and anything else are refused.
std::optional<SystemTime> parseISO8601(std::string_view text);

// Seconds since 1970 as a double, and back (nullopt for NaN, infinities and
// values outside the representable range).
double secondsSince1970(SystemTime time);
std::optional<SystemTime> fromSecondsSince1970(double seconds);

}  // namespace dates
}  // namespace sivo
