#pragma once
// The two on-screen text lines over the picture.
#include <string>

#include "recording/TimeValues.h"

namespace lumivo {

// "SUN" ... "SAT"; empty for any other value.
const char* DayName(int weekday);
// "MJPEG", "MPEG4", "H264" for the media library's video codec ids; empty otherwise.
const char* VideoCodecName(int videoCodecId);
// "G.726", "G.711" for the audio codec ids the player uses; empty otherwise.
const char* AudioCodecName(int audioCodecId);

// "2024.03.05 TUE PM 02:30:05 12.dat" (12-hour clock, midnight 00 AM, noon 12 PM).
std::string FormatTimeLine(LocalSeconds time, const std::string& fileName);
// "VIDEO:H264(1920x1080) Speed:1 x", with "/AUDIO:G.711" before the speed
// when there is an audio codec name.
std::string FormatInfoLine(const std::string& videoCodec, int width, int height, const std::string& audioCodec,
                           const std::string& speed);

}  // namespace lumivo
