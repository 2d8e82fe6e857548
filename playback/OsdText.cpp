/*
 * Builds the two on-screen text lines, one from a time and file name and one from codec, size and
 * speed values. The name helpers return an empty string for ids they do not know, so an unknown
 * value leaves a blank in the line instead of an error.
 */
#include "playback/OsdText.h"

#include <cstdio>
#include <ctime>

#include "media/MediaTypes.h"

namespace lumivo {

// weekday follows tm_wday, where 0 is Sunday.
const char* DayName(int weekday) {
    static const char* const kNames[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    return weekday >= 0 && weekday < 7 ? kNames[weekday] : "";
}

const char* VideoCodecName(int id) {
    switch (id) {
    case VIDEO_CODEC_MJPEG: return "MJPEG";
    case VIDEO_CODEC_MPEG4: return "MPEG4";
    case VIDEO_CODEC_H264: return "H264";
    default: return "";
    }
}

const char* AudioCodecName(int id) {
    switch (id) {
    case AUDIO_CODEC_G726_KESH: return "G.726";
    case AUDIO_CODEC_G711_CAM: return "G.711";
    default: return "";
    }
}

std::string FormatTimeLine(LocalSeconds time, const std::string& fileName) {
    std::tm t{};
    SecondsToCalendar(time, &t);
    const int hour = t.tm_hour;
    // Hours 13-23 become 1-11 while 0 and 12 stay as they are: 14 gives "PM 02", 0 gives "AM 00"
    // and 12 gives "PM 12".
    const int hour12 = hour > 12 ? hour - 12 : hour;
    // snprintf cuts a line longer than 511 characters, so a long file name is shortened rather
    // than overrunning the buffer.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.4d.%.2d.%.2d %s %s %.2d:%.2d:%.2d %s", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, DayName(t.tm_wday), hour < 12 ? "AM" : "PM", hour12, t.tm_min, t.tm_sec,
                  fileName.c_str());
    return buf;
}

std::string FormatInfoLine(const std::string& videoCodec, int width, int height, const std::string& audioCodec,
                           const std::string& speed) {
    char buf[512];
    // With no audio codec name, the "/AUDIO:" part is left out entirely.
    if (audioCodec.empty())
        std::snprintf(buf, sizeof buf, "VIDEO:%s(%dx%d) Speed:%s", videoCodec.c_str(), width, height, speed.c_str());
    else
        std::snprintf(buf, sizeof buf, "VIDEO:%s(%dx%d)/AUDIO:%s Speed:%s", videoCodec.c_str(), width, height,
                      audioCodec.c_str(), speed.c_str());
    return buf;
}

}  // namespace lumivo
