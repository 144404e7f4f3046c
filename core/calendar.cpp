/*
 * Converts between Unix seconds, day counts and civil dates with integer arithmetic, independent
 * of the system's time zone. Going forward, civil_at() splits shifted seconds into day and time of
 * day, and the formatters turn the result into text. Going back, parse_date() validates a date,
 * get_timestamp_for_date() adds the time and removes the UTC+8 shift, and date_window() builds on
 * that.
 */
#include "core/calendar.h"

#include <cmath>
#include <cstdio>

namespace ql::calendar {

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t days_from_civil(int y, int m, int d) {
    // Years are counted from March, so the leap day falls at the very end: January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down; year -1
    // lands in era -1, which keeps yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy =
        (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    // For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 134685 + 92 - 3 + 306 =
    // 135080. Adding 4 * 146097 gives 719468, and the result is day 0.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilTime civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365. The last term matters on an
    // era's final day: for doe 146096 it gives 399 where 400 would come out without it.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    CivilTime c;
    // Undoes the March-based year for January and February.
    c.year = static_cast<int>(y + (m <= 2));
    c.month = static_cast<int>(m);
    c.day = static_cast<int>(d);
    return c;
}

CivilTime civil_at(double t, int offset_seconds) {
    const auto secs = static_cast<std::int64_t>(std::floor(t)) + offset_seconds;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // Times before 1970 leave a negative remainder. For t = -1 and offset 0, days 0 and rem -1
    // become day -1 and 86399, which is 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    CivilTime c = civil_from_days(days);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>((rem % 3600) / 60);
    c.second = static_cast<int>(rem % 60);
    return c;
}

std::string format_date(const CivilTime& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

std::string format_date_time(const CivilTime& c) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    return buf;
}

std::string format_hhmm(const CivilTime& c) {
    char buf[16];
    // The zero padding is relied on elsewhere: the companion's schedule compares these texts as
    // strings.
    std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
    return buf;
}

int date_number(const CivilTime& c) { return c.year * 10000 + c.month * 100 + c.day; }

std::string local_date_text(double t, int offset) { return format_date(civil_at(t, offset)); }
int local_date_number(double t, int offset) { return date_number(civil_at(t, offset)); }
std::string local_hhmm(double t, int offset) { return format_hhmm(civil_at(t, offset)); }
int local_hour(double t, int offset) { return civil_at(t, offset).hour; }

std::string beijing_date_text(double t) { return format_date(civil_at(t, kBeijingOffset)); }
std::string beijing_yesterday_text(double t) {
    // UTC+8 is a fixed offset without clock changes, so going back 24 hours lands exactly one date
    // earlier.
    return format_date(civil_at(t - 86400.0, kBeijingOffset));
}
std::string beijing_date_time_text(double t) {
    return format_date_time(civil_at(t, kBeijingOffset));
}
std::string beijing_hhmm(double t) { return format_hhmm(civil_at(t, kBeijingOffset)); }

namespace {

// Takes plain digits only, no sign or space, and leaves out untouched on failure. The callers ask
// for at most 4 digits, so v cannot overflow.
bool read_digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char ch = s[pos + i];
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

bool valid_date(const CivilTime& c) {
    if (c.month < 1 || c.month > 12 || c.day < 1) return false;
    // February is allowed 29 days here; the leap-year test below settles that one day, accepting
    // it in 2000 but not in 1900.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (c.day > kDays[c.month - 1]) return false;
    if (c.month == 2 && c.day == 29) {
        const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
        if (!leap) return false;
    }
    return true;
}

}  // namespace

std::optional<CivilTime> parse_date(std::string_view s) {
    CivilTime c;
    // The length is tested first, which makes the fixed positions valid to index.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    if (!read_digits(s, 0, 4, c.year) || !read_digits(s, 5, 2, c.month) ||
        !read_digits(s, 8, 2, c.day)) {
        return std::nullopt;
    }
    if (!valid_date(c)) return std::nullopt;
    return c;
}

std::optional<double> get_timestamp_for_date(std::string_view s) {
    if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
    auto date = parse_date(s.substr(0, 10));
    if (!date) return std::nullopt;
    CivilTime c = *date;
    if (!read_digits(s, 11, 2, c.hour) || !read_digits(s, 14, 2, c.minute) ||
        !read_digits(s, 17, 2, c.second)) {
        return std::nullopt;
    }
    if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
    const std::int64_t days = days_from_civil(c.year, c.month, c.day);
    const std::int64_t utc = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    // The text is UTC+8 time, so the offset is subtracted: "1970-01-01 08:00:00" gives 0.
    return static_cast<double>(utc - kBeijingOffset);
}

std::optional<Window> date_window(std::string_view date) {
    std::string text(date);
    // Completing the text lets the parser above do all the checking; a date that already carries a
    // time becomes too long and is refused.
    text += " 00:00:00";
    auto first = get_timestamp_for_date(text);
    if (!first) return std::nullopt;
    return Window{*first, *first + 86400.0 - 1.0};
}

}  // namespace ql::calendar
