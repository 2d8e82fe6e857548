#pragma once
#include <cstdint>
#include <ctime>

// Every time the player compares, shows or places on the timeline is a
// LocalSeconds value: wall-clock seconds since 1970-01-01 00:00:00 with no
// time zone attached. -1 means "no time" where a function returns one.
using LocalSeconds = int64_t;

// Fills *out with the wall-clock fields of t (no zone applied) and returns it.
std::tm* SecondsToCalendar(LocalSeconds t, std::tm* out);

// Gregorian fields to seconds, in signed 32-bit arithmetic as the timeline
// expects: valid from 1901-12-13 20:45:52 to 2038-01-19 03:14:07.
// tm_wday, tm_yday and tm_isdst are ignored; a month outside 1-11 counts as January.
LocalSeconds CalendarToSeconds(std::tm t);

// The PC's clock (seconds since 1970 UTC) as the wall-clock time of its zone,
// daylight saving included. Never below 0.
LocalSeconds UtcToLocalSeconds(int64_t utcSeconds);

// Fields as stored by the camera (year since 1900, month 0-11) to
// LocalSeconds by pure calendar arithmetic; fields out of range carry over
// like mktime does. Returns -1 before 1970.
LocalSeconds FieldsToLocalSeconds(int year1900, int month0, int mday, int hour, int minute, int second);

// The index databases' time text "%04d-%02d-%02d %02d:%02d:%02d" whose
// year counts from 1900 and month from 0. Returns -1 when it cannot be read.
LocalSeconds ParseDbTime(const char* text);
