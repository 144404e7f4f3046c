#include "core/calendar.h"

#include <gtest/gtest.h>

namespace ql::calendar {
namespace {

// 2025-03-07 00:00:00 UTC+8 is 2025-03-06 16:00:00 UTC.
constexpr double kMarch7Start = 1741276800.0;

TEST(Calendar, BeijingDatesFollowTheShiftedClock) {
    // 00:30 UTC+8 on 8 March 2025 = 16:30 UTC on 7 March.
    const double t = kMarch7Start + 86400 + 1800;
    EXPECT_EQ(beijing_date_text(t), "2025-03-08");
    EXPECT_EQ(beijing_yesterday_text(t), "2025-03-07");
    // 23:30 UTC on 31 December is already 1 January of the next year in UTC+8.
    const double nye =
        static_cast<double>(days_from_civil(2025, 12, 31)) * 86400 + 23 * 3600 + 1800;
    EXPECT_EQ(beijing_date_time_text(nye), "2026-01-01 07:30:00");
    EXPECT_EQ(beijing_hhmm(16 * 3600 + 5 * 60), "00:05");
}

TEST(Calendar, DateWindowEdges) {
    auto w = date_window("2025-03-07");
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->first, kMarch7Start);
    EXPECT_TRUE(w->contains(kMarch7Start));
    EXPECT_TRUE(w->contains(kMarch7Start + 86399));    // 23:59:59 belongs to the day
    EXPECT_TRUE(w->contains(kMarch7Start + 86399.5));  // and so does its fraction
    EXPECT_FALSE(w->contains(kMarch7Start + 86400));   // the next second does not
    EXPECT_FALSE(w->contains(kMarch7Start - 0.001));
    EXPECT_FALSE(date_window("2025-02-30"));
    EXPECT_FALSE(date_window("garbage"));
}

TEST(Calendar, TimestampForDateBorrowsAcrossDays) {
    // 07:00 UTC+8 on 1 March 2024 is 23:00 UTC on 29 February (a leap day).
    auto t = get_timestamp_for_date("2024-03-01 07:00:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(format_date_time(civil_at(*t, 0)), "2024-02-29 23:00:00");
    EXPECT_FALSE(get_timestamp_for_date("2024-03-01 7:00:00"));
    EXPECT_FALSE(get_timestamp_for_date("2024-03-01 24:00:00"));
}

TEST(Calendar, LocalCalendarUsesTheGivenOffset) {
    const double t = kMarch7Start;  // 16:00 UTC on 6 March
    EXPECT_EQ(local_date_text(t, 0), "2025-03-06");
    EXPECT_EQ(local_date_number(t, 9 * 3600), 20250307);
    EXPECT_EQ(local_hhmm(t, -5 * 3600), "11:00");
    EXPECT_EQ(local_hour(t, 3600), 17);
    // Before 1970 and negative offsets still floor correctly.
    EXPECT_EQ(format_date_time(civil_at(-1.5, 0)), "1969-12-31 23:59:58");
}

}  // namespace
}  // namespace ql::calendar
