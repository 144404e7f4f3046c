#pragma once

// The two calendars of the app.
//  - device-local: the daily trigger, the companion's schedule, login and once-a-day marks;
//  - UTC+8: memory dates and day windows, the prompt's time text and clock texts on rows.
// Date texts are "%04d-%02d-%02d". All functions are pure: the caller passes the time and, for
// the local calendar, the offset (Runtime::local_offset).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql::calendar {

inline constexpr int kBeijingOffset = 8 * 3600;

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
std::int64_t days_from_civil(int year, int month, int day);
CivilTime civil_from_days(std::int64_t days);

// The civil time of Unix time t shifted by offset seconds (fraction dropped, rounding down).
CivilTime civil_at(double t, int offset_seconds);

std::string format_date(const CivilTime& c);       // YYYY-MM-DD
std::string format_date_time(const CivilTime& c);  // YYYY-MM-DD hh:mm:ss
std::string format_hhmm(const CivilTime& c);       // hh:mm
int date_number(const CivilTime& c);               // year * 10000 + month * 100 + day

// Device-local calendar.
std::string local_date_text(double t, int offset_seconds);
int local_date_number(double t, int offset_seconds);
std::string local_hhmm(double t, int offset_seconds);
int local_hour(double t, int offset_seconds);

// UTC+8 calendar.
std::string beijing_date_text(double t);       // today in UTC+8
std::string beijing_yesterday_text(double t);  // the UTC+8 date of t - 24 h
std::string beijing_date_time_text(double t);  // YYYY-MM-DD hh:mm:ss in UTC+8
std::string beijing_hhmm(double t);            // hh:mm in UTC+8

// "YYYY-MM-DD hh:mm:ss" read as UTC+8 -> Unix seconds; nullopt when the text has another form.
std::optional<double> get_timestamp_for_date(std::string_view text);

// The window of a UTC+8 date "YYYY-MM-DD": from its 00:00:00 to 23:59:59, both included.
// Timestamps carry fractions, so the test is first <= t < first + 86400: a message stamped
// 23:59:59.5 still belongs to its day instead of falling between two days.
struct Window {
    double first = 0;
    double last = -1;  // first + 86400 - 1, the day's last whole second
    [[nodiscard]] bool contains(double t) const { return t >= first && t < last + 1.0; }
};
std::optional<Window> date_window(std::string_view date);

// Parses "YYYY-MM-DD" into its three numbers.
std::optional<CivilTime> parse_date(std::string_view date);

}  // namespace ql::calendar
