/*
 * Tests the conversions between seconds and calendar fields, and the parsing of the text times
 * stored in a card's databases. Each case runs under three TZ zones, so a result that moved with
 * the process zone would fail in at least one of them. UtcToLocalSeconds is the one conversion
 * that is expected to follow the zone. The tests check it against fixed offsets and against both
 * sides of a daylight-saving rule.
 */
#include "recording/TimeValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Builds a std::tm from a human year and a 1-based month. All other fields stay zero, so tm_isdst
// is 0 and wday and yday are left unset.
std::tm Fields(int y, int mon, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

// Each test runs under several zones; results must not change.
class ZoneTest : public ::testing::TestWithParam<const char*> {
protected:
    // Records whether TZ was unset or merely empty so that TearDown can restore exactly that.
    // tzset makes the runtime reread the zone before the test body runs.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? old : "";
        hadTz_ = old != nullptr;
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_P(ZoneTest, SecondsToCalendarTable) {
    struct Case {
        LocalSeconds t;
        int year, mon, mday, hour, min, sec, wday, yday;
    };
    // Weekday 4 is Thursday, the weekday of the epoch. 2100 is not a leap year, so 1 March is day
    // 31 + 28 = 59. 2000 is a leap year, so 29 February is also day 59 and 31 December is day 365.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4, 0},
        {951825600, 2000, 2, 29, 12, 0, 0, 2, 59},
        {978307199, 2000, 12, 31, 23, 59, 59, 0, 365},
        {4107542400, 2100, 3, 1, 0, 0, 0, 1, 59},
        {2147483647, 2038, 1, 19, 3, 14, 7, 2, 18},
    };
    for (const Case& c : cases) {
        std::tm tm{};
        // The conversion fills the caller's struct and returns that same pointer.
        ASSERT_EQ(SecondsToCalendar(c.t, &tm), &tm);
        EXPECT_EQ(tm.tm_year + 1900, c.year) << c.t;
        EXPECT_EQ(tm.tm_mon + 1, c.mon) << c.t;
        EXPECT_EQ(tm.tm_mday, c.mday) << c.t;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.t;
        EXPECT_EQ(tm.tm_min, c.min) << c.t;
        EXPECT_EQ(tm.tm_sec, c.sec) << c.t;
        EXPECT_EQ(tm.tm_wday, c.wday) << c.t;
        EXPECT_EQ(tm.tm_yday, c.yday) << c.t;
        // Calendar fields come out with no daylight-saving flag, whatever the zone.
        EXPECT_EQ(tm.tm_isdst, 0);
    }
}

TEST_P(ZoneTest, CalendarToSecondsTable) {
    EXPECT_EQ(CalendarToSeconds(Fields(1970, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(CalendarToSeconds(Fields(2000, 3, 1, 0, 0, 0)), 951868800);
    EXPECT_EQ(CalendarToSeconds(Fields(2038, 1, 19, 3, 14, 7)), 2147483647);
    // One second before the epoch's 32-bit minimum is not needed. This shows negative results
    // below -2^31 + 1 come back intact in a 64-bit value.
    EXPECT_EQ(CalendarToSeconds(Fields(1901, 12, 13, 20, 45, 52)), -2147483648LL);
    // A month outside 1-11 counts as January.
    std::tm odd = Fields(2024, 1, 10, 0, 0, 0);
    odd.tm_mon = 12;
    EXPECT_EQ(CalendarToSeconds(odd), CalendarToSeconds(Fields(2024, 1, 10, 0, 0, 0)));
    // Fields the conversion ignores.
    std::tm noisy = Fields(2024, 3, 5, 14, 30, 0);
    noisy.tm_wday = 6;
    noisy.tm_yday = 300;
    noisy.tm_isdst = 1;
    EXPECT_EQ(CalendarToSeconds(noisy), CalendarToSeconds(Fields(2024, 3, 5, 14, 30, 0)));
}

TEST_P(ZoneTest, RoundTripsOverTheWholeRange) {
    // A stride that is prime to 86400 touches every time of day and many dates.
    for (int64_t t = 0; t <= 2147483647; t += 7919 * 13) {
        std::tm tm{};
        SecondsToCalendar(t, &tm);
        // The last stride lands short of 2^31 - 1, so the endpoint gets its own check below.
        ASSERT_EQ(CalendarToSeconds(tm), t);
    }
    std::tm tm{};
    SecondsToCalendar(2147483647, &tm);
    EXPECT_EQ(CalendarToSeconds(tm), 2147483647);
}

TEST_P(ZoneTest, DatabaseTextIsZoneFree) {
    // Year counts from 1900 and month from 0: this is 2024-03-05 14:30:00.
    EXPECT_EQ(ParseDbTime("0124-02-05 14:30:00"), CalendarToSeconds(Fields(2024, 3, 5, 14, 30, 0)));
    EXPECT_EQ(ParseDbTime("0100-00-01 00:00:00"), CalendarToSeconds(Fields(2000, 1, 1, 0, 0, 0)));
    // Out-of-range fields carry over like the runtime's conversion.
    EXPECT_EQ(ParseDbTime("0124-01-29 24:00:00"), CalendarToSeconds(Fields(2024, 3, 1, 0, 0, 0)));
    EXPECT_EQ(ParseDbTime("0124-11-31 23:59:60"), CalendarToSeconds(Fields(2025, 1, 1, 0, 0, 0)));
    // Empty, malformed, date-only and null text all yield -1.
    EXPECT_EQ(ParseDbTime(""), -1);
    EXPECT_EQ(ParseDbTime("garbage"), -1);
    EXPECT_EQ(ParseDbTime("0124-02-05"), -1);
    EXPECT_EQ(ParseDbTime(nullptr), -1);
    EXPECT_EQ(ParseDbTime("0060-00-01 00:00:00"), -1);  // before 1970
}

TEST_P(ZoneTest, FieldsToLocalSecondsMatchesCalendar) {
    EXPECT_EQ(FieldsToLocalSeconds(124, 2, 5, 14, 30, 0), CalendarToSeconds(Fields(2024, 3, 5, 14, 30, 0)));
    // Months carry into the year in both directions: -1 is December of the year before, and 12 is
    // January of the year after.
    EXPECT_EQ(FieldsToLocalSeconds(124, -1, 1, 0, 0, 0), CalendarToSeconds(Fields(2023, 12, 1, 0, 0, 0)));
    EXPECT_EQ(FieldsToLocalSeconds(124, 12, 1, 0, 0, 0), CalendarToSeconds(Fields(2025, 1, 1, 0, 0, 0)));
    // Hostile fields from a recording neither overflow nor trap.
    EXPECT_GT(FieldsToLocalSeconds(2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647), 0);
    EXPECT_EQ(FieldsToLocalSeconds(-2147483647 - 1, 0, 1, 0, 0, 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest, ::testing::Values("UTC0", "KST-9", "CET-1CEST,M3.5.0,M10.5.0/3"));

// One zone, a UTC instant, and the local seconds expected for it there.
struct ZoneCase {
    const char* tz;
    int64_t utc;
    int64_t expected;
};

class UtcToLocalTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(UtcToLocalTest, UsesThePcZone) {
    const ZoneCase& c = GetParam();
    setenv("TZ", c.tz, 1);
    tzset();
    // The KST-9 cases show that a result which would fall before the epoch comes back as 0:
    // -100000 + 32400 is negative.
    EXPECT_EQ(UtcToLocalSeconds(c.utc), c.expected);
    unsetenv("TZ");
    tzset();
}

INSTANTIATE_TEST_SUITE_P(
    Zones, UtcToLocalTest,
    ::testing::Values(ZoneCase{"KST-9", 1700000000, 1700000000 + 32400},
                      ZoneCase{"UTC0", 1700000000, 1700000000},
                      // Winter and summer in central Europe.
                      ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 1704067200, 1704067200 + 3600},
                      ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 1719792000, 1719792000 + 7200},
                      // West of UTC, the first hours of 1970 would be negative.
                      ZoneCase{"EST5", 100, 0}, ZoneCase{"KST-9", -100000, 0}));

}  // namespace
