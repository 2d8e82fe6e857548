#pragma once
// Play states, the speed table and what each speed reads, shows and plays.
#include <cstdint>
#include <string>

enum : int {
    PLAY_STATE_STOP = 0,
    PLAY_STATE_PLAY = 1,
    PLAY_STATE_REVERSE = 2,
    PLAY_STATE_PAUSE = 3,
    PLAY_STATE_STEP_FORWARD = 4,
    PLAY_STATE_STEP_BACKWARD = 5,
    PLAY_STATE_IDLE = 8,
};

namespace lumivo {

constexpr int kSpeedCount = 14;
// Index 0-6: 1x to 64x; index 7-13: 1/1x to 1/64x.
constexpr float kSpeedFactors[kSpeedCount] = {1,   2,    4,     8,      16,      32,       64,
                                              1.f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f};
// Fast play passes over frames in steps of k (speed index 0-6); slow speeds do not skip.
constexpr int kSkipTable[7] = {1, 1, 2, 4, 8, 16, 32};

inline bool IsValidSpeedIndex(int index) { return index >= 0 && index < kSpeedCount; }
inline float SpeedFactor(int index) { return IsValidSpeedIndex(index) ? kSpeedFactors[index] : 1.f; }
// Frames passed over with READ_SKIP before each forward read.
inline int ForwardSkipCount(int index) { return index >= 2 && index <= 6 ? kSkipTable[index] - 1 : 0; }
// Key frames passed over before one is kept when reading ahead backwards.
inline int ReverseKeyFramesPassed(int index) { return index >= 2 && index <= 6 ? kSkipTable[index] : 0; }
// Forward play decodes inter frames except where it passes over frames
// (x4 to x64): at x2 every frame is still shown.
inline bool ForwardDecodesInterFrames(int index) { return index < 2 || index >= 7; }
// Reverse play keeps inter frames at the picture's own pace and slower only:
// from x2 up it shows key frames.
inline bool ReverseKeepsInterFrames(int index) { return index == 0 || index >= 7; }
// Sound is heard only when the picture runs at its own pace.
inline bool PlaysSound(int index) { return index == 0 || index == 7; }

// "1 x" ... "64 x", "1/1 x" ... "1/64 x"; empty for an index outside the table.
std::string SpeedText(int index);

}  // namespace lumivo
