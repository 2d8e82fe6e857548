#pragma once
// Writes recording files (.dat) of both frame-header layouts for tests:
// describe the frames, get the bytes or a file.
//
//   using namespace testsupport;
//   ClipSpec clip;  clip.start = LocalTime(2024, 3, 5, 10, 0, 0);
//   clip.seconds = 3;  clip.fps = 5;  clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
//   WriteRecording(dir.File("0001.dat"), RECORDING_FORMAT_TOVRA, MakeClip(clip));
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "recording/FrameRecord.h"
#include "recording/TimeValues.h"

namespace testsupport {

// One frame to write. Defaults make a 176x144 Motion-JPEG key frame.
struct RecFrame {
    bool audio = false;
    bool key = true;               // video: key or inter frame
    LocalSeconds time = 0;         // calendar fields of both layouts come from it
    int codec = REC_VIDEO_MJPEG;   // REC_VIDEO_* / REC_AUDIO_* as a FrameRecord gives it
    int width = 176;
    int height = 144;
    int frameCount = 0;            // the camera's count of video frames in this second
    int keyFrameInterval = 0;
    std::vector<uint8_t> payload;  // 176-byte layout audio: 800 bytes of data
    size_t trailing = 0;           // extra bytes after an audio frame's data

    // Raw overrides for odd and hostile files; unset means "as described".
    std::optional<uint32_t> magic;
    std::optional<int32_t> totalLength;
    std::optional<uint32_t> secondStamp;  // 176-byte layout; default: time
    std::optional<uint8_t> flags;         // 176-byte layout byte 136
    std::optional<uint8_t> codecByte;     // 176-byte layout byte 139; default 3 for H.264, else 2
    std::optional<int32_t> timeWord;      // 300-byte layout; default: time
    std::optional<int32_t> mediaKind;     // 300-byte layout; default 2 video, 3 audio
    std::optional<int32_t> pictureType;   // 300-byte layout; default 21/22 video, 0 audio
    std::optional<int32_t> audioLength;   // 300-byte layout; default payload + 4
};

// LocalSeconds of calendar fields (month 1-12).
LocalSeconds LocalTime(int year, int month, int day, int hour, int minute, int second);
// size deterministic bytes, different for each seed.
std::vector<uint8_t> DummyPayload(size_t size, uint32_t seed);
// A picture that names itself: the fake media draws a payload as it is, so
// a window test reads which picture of which recording was drawn.
struct MarkedPicture {
    int recording;
    int picture;
    bool operator==(const MarkedPicture& o) const { return recording == o.recording && picture == o.picture; }
};
inline std::ostream& operator<<(std::ostream& os, const MarkedPicture& m) {
    return os << m.recording << ":" << m.picture;
}
// A 200-byte payload carrying the mark (picture numbers below 65536).
std::vector<uint8_t> MarkedPayload(int recording, int picture);
// The mark of drawn bytes; false for any other bytes.
bool ReadMark(const std::vector<uint8_t>& pixels, MarkedPicture* mark);
// Frames (or 800-byte audio blocks) of a file under tests/data, split by its
// extension: .mjpeg, .h264, .m4v/.h263, .ulaw/.s16/.g726.
std::vector<std::vector<uint8_t>> FixturePayloads(const std::string& name);

std::vector<uint8_t> BuildTovraFrame(const RecFrame& f);
std::vector<uint8_t> BuildMirexFrame(const RecFrame& f);
// A whole file of the layout (RECORDING_FORMAT_TOVRA or RECORDING_FORMAT_MIREX).
std::vector<uint8_t> BuildRecording(int format, const std::vector<RecFrame>& frames);
bool WriteRecording(const std::string& path, int format, const std::vector<RecFrame>& frames);
// Byte offset of each frame in BuildRecording's output.
std::vector<int64_t> FrameOffsets(int format, const std::vector<RecFrame>& frames);

// How a recorder cuts an H.264 access unit into records, each record of
// the unit's time: whole; the units ahead of a key picture's first slice
// (delimiter, parameter sets, SEI) in a record of their own, marked as the
// key frame, followed by the slices in an inter record; or every NAL unit a
// record of its own (a delimiter goes with the unit after it: AUD+SPS, PPS,
// SEI, slice, ...), of a key picture's unit only the first or every record
// marked as a key frame; every NAL unit a record, the delimiters too (the
// one before each field of a frame coded as two fields); each field of a
// frame coded as two fields a record of its own (of a key picture the first
// or both marked); or each slice a record of its own, the units ahead of
// the slices (of each field) with the first slice or in a record of their
// own.
enum class H264Cut {
    WholeUnit,
    ParameterSetsApart,
    EachNalFirstKey,
    EachNalEveryKey,
    EachFieldFirstKey,
    EachFieldEveryKey,
    SlicesApartSetsWithFirst,
    SlicesApart,
    EachNalDelimitersApartFirstKey,
    EachNalDelimitersApartEveryKey,
};
const char* H264CutName(H264Cut cut);
// The records one access unit becomes: its bytes and whether it is marked
// as a key frame, for a unit that is a key picture or not.
struct CutRecord {
    std::vector<uint8_t> payload;
    bool key = false;
};
std::vector<CutRecord> CutAccessUnit(const std::vector<uint8_t>& au, bool keyPicture, H264Cut cut);
// The access units of a stream that codes every frame as two fields (each
// field its own access unit) joined two a frame.
std::vector<std::vector<uint8_t>> JoinFieldPairs(const std::vector<std::vector<uint8_t>>& fields);
// Whether an access unit carries a sequence parameter set or an IDR slice.
bool H264UnitIsKey(const std::vector<uint8_t>& au);

// A stretch of recording: `seconds` seconds from `start`, `fps` video frames
// in each, every `keyInterval`-th video frame (counted from the first) a key
// frame, and optionally audio frames spread over each second (the first right
// after the second's first video frame).
struct ClipSpec {
    LocalSeconds start = 0;
    int seconds = 1;
    int fps = 5;
    int keyInterval = 5;
    bool audio = false;
    int audioPerSecond = 1;  // at most fps
    int codec = REC_VIDEO_MJPEG;
    int audioCodec = REC_AUDIO_G711;
    int width = 176;
    int height = 144;
    int cameraCount = -1;  // count written by the camera; -1: fps
    std::vector<std::vector<uint8_t>> video;  // cycled; empty: dummy bytes
    std::vector<std::vector<uint8_t>> sound;  // cycled; empty: dummy 800 bytes
    size_t dummySize = 300;
    // How the recorder cuts each H.264 access unit into records.
    H264Cut cut = H264Cut::WholeUnit;
    // H.264: an access unit that carries a sequence parameter set or an IDR
    // slice is a key picture, as cameras mark them, whatever keyInterval says
    // (open groups do not keep to a count).
    bool keysFromStream = false;
    // The size of each video payload, cycled with it; empty: width x height.
    std::vector<std::pair<int, int>> videoSizes;
};
std::vector<RecFrame> MakeClip(const ClipSpec& spec);
// An H.264 clip without sound: `fps` pictures of width x height a second
// for `seconds` seconds from `start`, in groups of keyInterval, the
// payloads cycled from `video`.
ClipSpec H264Clip(LocalSeconds start, int seconds, int fps, int keyInterval, int width, int height,
                  std::vector<std::vector<uint8_t>> video);
// Pictures that name themselves (MarkedPayload of `recording`): 1920x1080
// H.264, `fps` a second for `seconds` seconds from `start` in groups of
// keyInterval, a sound record after every picture.
ClipSpec MarkedClip(LocalSeconds start, int seconds, int fps, int keyInterval, int recording);
// A clip from start of the first picture of the fixture stream `video` (a key
// picture; empty when the stream does not read), repeated: two seconds at two
// pictures a second, every one a key picture; codec REC_VIDEO_*.
ClipSpec FirstPictureClip(LocalSeconds start, const std::string& video, int codec, int width, int height);
// A sound record after every picture of the clip, as the cameras write them:
// the fixture's audio blocks, codec REC_AUDIO_*. Call it once fps is set.
void AddCameraSound(ClipSpec* clip, int audioCodec, const std::string& sound);

}  // namespace testsupport
