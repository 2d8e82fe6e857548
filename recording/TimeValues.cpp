/*
 * Converts between LocalSeconds and calendar fields with integer day arithmetic, not the C
 * library's zone-dependent calls, so a given text gives the same seconds whatever the PC's zone;
 * UtcToLocalSeconds is the one function that reads the zone. DaysFromCivil and the inverse inside
 * SecondsToCalendar share one March-based 400-year cycle, and ParseDbTime feeds the databases'
 * time text to FieldsToLocalSeconds.
 */
#include "recording/TimeValues.h"

#include <cstdio>
#include <cstring>

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Starting the year in March puts the leap day last, so doy needs no leap test, and 400-year
    // eras of 146097 days keep negative years exact. Trace for 1970-01-01: y 1969, era 4, yoe 369,
    // doy 306, doe 135080, and 4*146097 + 135080 = 719468, which the last line subtracts to give
    // 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::tm* SecondsToCalendar(LocalSeconds t, std::tm* out) {
    // Floor division keeps rem in 0-86399 before 1970: t = -1 gives days -1 and rem 86399, which
    // is 23:59:59 on 1969-12-31.
    const int64_t days = FloorDiv(t, 86400);
    const int64_t rem = t - days * 86400;
    out->tm_sec = static_cast<int>(rem % 60);
    out->tm_min = static_cast<int>(rem / 60 % 60);
    out->tm_hour = static_cast<int>(rem / 3600);
    // This is (days + 4) mod 7 kept in 0-6 by floor division; day 0, a Thursday, gives 4 in
    // tm_wday's Sunday-based count.
    out->tm_wday = static_cast<int>(FloorDiv(days + 4, 7) * -7 + days + 4);

    // Civil date from days since 1970-01-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);

    out->tm_year = static_cast<int>(y - 1900);
    out->tm_mon = static_cast<int>(m - 1);
    out->tm_mday = static_cast<int>(d);
    out->tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
    out->tm_isdst = 0;
    return out;
}

LocalSeconds CalendarToSeconds(std::tm t) {
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // 32-bit arithmetic that wraps like the original's, without signed overflow.
    const int32_t y = t.tm_year + 1899;
    // y is the year before the target year, so the leap terms count only earlier leap years, and
    // -26027 puts 1970 at day 0: tm_year 70 gives 25550 + (492 - 19 + 4 - 26027) = 0.
    uint32_t days = static_cast<uint32_t>(t.tm_year) * 365u + static_cast<uint32_t>(y / 4 - y / 100 + y / 400 - 26027);
    const int mon = (t.tm_mon >= 1 && t.tm_mon <= 11) ? t.tm_mon : 0;
    days += static_cast<uint32_t>(kDaysBefore[mon]);
    if (mon >= 2 && IsLeap(static_cast<int64_t>(t.tm_year) + 1900)) days += 1;
    days += static_cast<uint32_t>(t.tm_mday - 1);
    uint32_t secs = ((days * 24u + static_cast<uint32_t>(t.tm_hour)) * 60u + static_cast<uint32_t>(t.tm_min)) * 60u +
                    static_cast<uint32_t>(t.tm_sec);
    return static_cast<LocalSeconds>(static_cast<int32_t>(secs));
}

LocalSeconds UtcToLocalSeconds(int64_t utcSeconds) {
    // tzset rereads the zone, so a zone change made while the program runs is seen. For t >= 0,
    // tm_gmtoff is the offset in force at that instant, daylight saving included. Otherwise the
    // code subtracts timezone, the standard offset in seconds west of UTC, so a UTC+1 zone
    // (timezone -3600) adds an hour.
    tzset();
    int64_t result;
    if (utcSeconds >= 0) {
        std::time_t tt = static_cast<std::time_t>(utcSeconds);
        std::tm lt{};
        if (localtime_r(&tt, &lt) != nullptr)
            result = utcSeconds + lt.tm_gmtoff;
        else
            result = utcSeconds - timezone;
    } else {
        result = utcSeconds - timezone;
    }
    return result < 0 ? 0 : result;
}

LocalSeconds FieldsToLocalSeconds(int year1900, int month0, int mday, int hour, int minute, int second) {
    // FloorDiv folds any month count into the year: month0 12 becomes January of the next year,
    // and -1 becomes December of the year before. The other fields are only added, so mday 32 of
    // January lands on 1 February.
    int64_t year = static_cast<int64_t>(year1900) + 1900 + FloorDiv(month0, 12);
    const int64_t mon = month0 - FloorDiv(month0, 12) * 12;
    const int64_t days = DaysFromCivil(year, mon + 1, 1) + static_cast<int64_t>(mday) - 1;
    const int64_t t = days * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
    return t < 0 ? -1 : t;
}

// The stored shape "dddd-dd-dd dd:dd:dd" read digit by digit: what the
// scanf below reads from it, without its cost on days of many stretches.
static bool ParsePlainDbTime(const char* s, int f[6]) {
    static const int kPos[6] = {0, 5, 8, 11, 14, 17};
    static const int kLen[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        int v = 0;
        for (int k = 0; k < kLen[i]; ++k) {
            const char c = s[kPos[i] + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        f[i] = v;
    }
    return s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':';
}

// The fast path needs 19 characters and ignores anything after them. Text it rejects goes to
// sscanf, which also reads shorter numbers such as "0124-0-5 8:30:00". Example: "0124-00-15
// 08:30:00" gives 2024-01-15 08:30.
LocalSeconds ParseDbTime(const char* text) {
    if (text == nullptr) return -1;
    int f[6];
    if (std::strlen(text) >= 19 && ParsePlainDbTime(text, f))
        return FieldsToLocalSeconds(f[0], f[1], f[2], f[3], f[4], f[5]);
    int year, mon, mday, hour, minute, second;
    if (std::sscanf(text, "%04d-%02d-%02d %02d:%02d:%02d", &year, &mon, &mday, &hour, &minute, &second) != 6)
        return -1;
    return FieldsToLocalSeconds(year, mon, mday, hour, minute, second);
}
