/*
 * Builds recording bytes for tests. MakeClip expands a ClipSpec into a list of RecFrame values:
 * video frames, H.264 access units optionally cut into several records, and interleaved audio.
 * BuildTovraFrame or BuildMirexFrame then lays out each frame as a fixed-size zeroed header of
 * little-endian fields followed by its payload, and BuildRecording joins the frames with nothing
 * between them. FrameOffsets repeats the builders' size arithmetic, so the two must change
 * together. NalSpans scans Annex B start codes, which lets CutAccessUnit and H264UnitIsKey work on
 * the NAL units inside an access unit.
 */
#include "support/RecordingBuilder.h"

#include <ctime>
#include <utility>

#include "recording/RecordingFormat.h"
#include "support/TestData.h"

namespace testsupport {

namespace {

// Stores v little-endian in b[at..at+3]; the caller must already have sized b to hold all four
// bytes.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}
// The int32 is stored as its two's complement bit pattern.
void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) { PutU32(b, at, uint32_t(v)); }

// Zero-initialised so that any field SecondsToCalendar does not set reads as 0.
std::tm Fields(LocalSeconds t) {
    std::tm tm{};
    SecondsToCalendar(t, &tm);
    return tm;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Converts to std::tm conventions, so LocalTime(2024, 3, 5, ...) passes year 124 and month 2.
LocalSeconds LocalTime(int year, int month, int day, int hour, int minute, int second) {
    return FieldsToLocalSeconds(year - 1900, month - 1, day, hour, minute, second);
}

// The seed is first spread by a multiplicative hash so neighbouring seeds diverge, then a linear
// congruential step runs per byte, and each byte keeps bits 16 to 23 of the state. The same size
// and seed always give the same bytes, and size 0 gives an empty vector.
std::vector<uint8_t> DummyPayload(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return out;
}

namespace {
// ReadMark also checks this exact length, so a marked payload can be told apart from fixture or
// dummy payloads of other sizes.
constexpr size_t kMarkedBytes = 200;
constexpr uint8_t kMark = 0xC5;
}  // namespace

// Byte 0 holds the mark, bytes 1 and 2 hold the picture number (low 16 bits, little-endian), and
// byte 3 holds the low byte of recording. For example, recording 2 and picture 300 start with C5
// 2C 01 02. The remaining bytes are DummyPayload bytes seeded with recording*10000+picture.
std::vector<uint8_t> MarkedPayload(int recording, int picture) {
    std::vector<uint8_t> payload = DummyPayload(kMarkedBytes, uint32_t(recording * 10000 + picture));
    payload[0] = kMark;
    payload[1] = uint8_t(picture & 0xFF);
    payload[2] = uint8_t(picture >> 8);
    payload[3] = uint8_t(recording);
    return payload;
}

// The recording number is read back from one byte, so recordings above 255 come back reduced
// modulo 256. On false, *mark is left as it was.
bool ReadMark(const std::vector<uint8_t>& pixels, MarkedPicture* mark) {
    if (pixels.size() != kMarkedBytes || pixels[0] != kMark)
        return false;
    *mark = MarkedPicture{pixels[3], pixels[1] | pixels[2] << 8};
    return true;
}

// Video fixtures are split into frames or units according to their extension; any other name is
// treated as audio and cut into TOVRA_AUDIO_BYTES blocks.
std::vector<std::vector<uint8_t>> FixturePayloads(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFileBytes(DataDir() + "/" + name);
    if (EndsWith(name, ".mjpeg"))
        return SplitJpegFrames(bytes);
    if (EndsWith(name, ".h264"))
        return SplitH264AccessUnits(bytes);
    if (EndsWith(name, ".m4v") || EndsWith(name, ".h263"))
        return SplitMpeg4Vops(bytes);
    return SplitBlocks(bytes, TOVRA_AUDIO_BYTES);
}

// Only audio frames get trailing bytes, each set to 0xEE. The default total length counts the
// header, payload and trailing bytes. Month and year are stored exactly as std::tm holds them:
// zero-based month and years since 1900.
std::vector<uint8_t> BuildTovraFrame(const RecFrame& f) {
    const size_t payload = f.payload.size() + (f.audio ? f.trailing : 0);
    std::vector<uint8_t> b(TOVRA_HEADER_SIZE + payload, 0);
    const std::tm tm = Fields(f.time);
    PutU32(b, 0, f.magic.value_or(FRAME_MAGIC));
    PutI32(b, 4, tm.tm_sec);
    PutI32(b, 8, tm.tm_min);
    PutI32(b, 12, tm.tm_hour);
    PutI32(b, 16, tm.tm_mday);
    PutI32(b, 20, tm.tm_mon);
    PutI32(b, 24, tm.tm_year);
    PutI32(b, 96, f.width);
    PutI32(b, 100, f.height);
    PutI32(b, 124, f.totalLength.value_or(int32_t(b.size())));
    PutU32(b, 132, f.secondStamp.value_or(uint32_t(f.time)));
    // Default flags are 0x04 for audio, 0x00 for a key video frame and 0x01 for an inter frame.
    b[136] = f.flags.value_or(f.audio ? 0x04 : (f.key ? 0x00 : 0x01));
    b[137] = uint8_t(f.frameCount);
    // The codec byte is 3 only for H.264 video; audio frames and every other video codec get 2.
    b[139] = f.codecByte.value_or(!f.audio && f.codec == REC_VIDEO_H264 ? 3 : 2);
    b[144] = uint8_t(f.keyFrameInterval);
    std::copy(f.payload.begin(), f.payload.end(), b.begin() + TOVRA_HEADER_SIZE);
    for (size_t i = 0; i < (f.audio ? f.trailing : 0); ++i)
        b[TOVRA_HEADER_SIZE + f.payload.size() + i] = 0xEE;
    return b;
}

// This layout takes only second, minute, hour and day from the calendar; the full time goes into
// the time word as raw LocalSeconds.
std::vector<uint8_t> BuildMirexFrame(const RecFrame& f) {
    const size_t payload = f.payload.size() + (f.audio ? f.trailing : 0);
    std::vector<uint8_t> b(MIREX_HEADER_SIZE + payload, 0);
    const std::tm tm = Fields(f.time);
    PutU32(b, 0, f.magic.value_or(FRAME_MAGIC));
    PutI32(b, 48, f.mediaKind.value_or(f.audio ? MEDIA_KIND_AUDIO : MEDIA_KIND_VIDEO));
    PutI32(b, 52, f.codec);
    PutI32(b, 56, f.width);
    PutI32(b, 60, f.height);
    PutI32(b, 68, f.frameCount);
    PutI32(b, 92, f.keyFrameInterval);
    PutI32(b, 100, f.pictureType.value_or(f.audio ? 0 : (f.key ? PICTURE_TYPE_KEY : PICTURE_TYPE_INTER)));
    PutI32(b, 180, tm.tm_sec);
    PutI32(b, 184, tm.tm_min);
    PutI32(b, 188, tm.tm_hour);
    PutI32(b, 192, tm.tm_mday);
    PutI32(b, 224, f.timeWord.value_or(int32_t(f.time)));
    PutI32(b, 252, f.totalLength.value_or(int32_t(b.size())));
    // The default audio length is the payload size plus 4 for audio frames and 0 for video frames;
    // trailing bytes are not counted.
    PutI32(b, 260, f.audioLength.value_or(f.audio ? int32_t(f.payload.size()) + 4 : 0));
    std::copy(f.payload.begin(), f.payload.end(), b.begin() + MIREX_HEADER_SIZE);
    for (size_t i = 0; i < (f.audio ? f.trailing : 0); ++i)
        b[MIREX_HEADER_SIZE + f.payload.size() + i] = 0xEE;
    return b;
}

// Any format other than RECORDING_FORMAT_TOVRA gets the Mirex layout.
std::vector<uint8_t> BuildRecording(int format, const std::vector<RecFrame>& frames) {
    std::vector<uint8_t> out;
    for (const RecFrame& f : frames) {
        const std::vector<uint8_t> b = format == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(f) : BuildMirexFrame(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

bool WriteRecording(const std::string& path, int format, const std::vector<RecFrame>& frames) {
    return WriteFileBytes(path, BuildRecording(format, frames));
}

// Each frame's size is header plus payload plus, for audio only, trailing bytes, the same sum the
// builders use. Two Tovra frames with 300-byte payloads give offsets 0 and TOVRA_HEADER_SIZE+300.
std::vector<int64_t> FrameOffsets(int format, const std::vector<RecFrame>& frames) {
    std::vector<int64_t> out;
    int64_t at = 0;
    const size_t header = format == RECORDING_FORMAT_TOVRA ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE;
    for (const RecFrame& f : frames) {
        out.push_back(at);
        at += int64_t(header + f.payload.size() + (f.audio ? f.trailing : 0));
    }
    return out;
}

namespace {

// Start and end of each NAL unit of an Annex B access unit (a unit begins at
// its start code, a leading zero byte included) and its type.
struct NalSpan {
    size_t begin, end;
    int type;
};
// Looks for 00 00 01. The loop bound keeps the type byte after the start code inside the unit.
// Each span ends where the next span begins, and the last one ends at au.size(). The NAL type is
// the low five bits of the byte after the start code.
std::vector<NalSpan> NalSpans(const std::vector<uint8_t>& au) {
    std::vector<NalSpan> out;
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] != 0 || au[i + 1] != 0 || au[i + 2] != 1)
            continue;
        // A zero byte before 00 00 01 makes a four-byte start code, and the unit then begins at
        // that zero.
        const size_t begin = i > 0 && au[i - 1] == 0 ? i - 1 : i;
        if (!out.empty())
            out.back().end = begin;
        out.push_back(NalSpan{begin, au.size(), au[i + 3] & 0x1F});
        // Together with the loop's ++i, this resumes the scan just after the start code.
        i += 2;
    }
    return out;
}

// NAL types 1 to 5 are coded slices; type 5 is an IDR slice.
bool IsSlice(int type) { return type >= 1 && type <= 5; }

}  // namespace

const char* H264CutName(H264Cut cut) {
    switch (cut) {
    case H264Cut::WholeUnit: return "whole access units";
    case H264Cut::ParameterSetsApart: return "parameter sets apart";
    case H264Cut::EachNalFirstKey: return "each NAL unit a record, the first key-marked";
    case H264Cut::EachNalEveryKey: return "each NAL unit a record, every one key-marked";
    case H264Cut::EachFieldFirstKey: return "each field a record, the first key-marked";
    case H264Cut::EachFieldEveryKey: return "each field a record, both key-marked";
    case H264Cut::SlicesApartSetsWithFirst: return "each slice a record, the parameter sets with the first";
    case H264Cut::SlicesApart: return "each slice a record, the parameter sets apart";
    case H264Cut::EachNalDelimitersApartFirstKey: return "each NAL unit a record, delimiters too, the first key-marked";
    case H264Cut::EachNalDelimitersApartEveryKey: return "each NAL unit a record, delimiters too, every one key-marked";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Field i is followed by field i+1. An odd last field has no partner and is dropped.
std::vector<std::vector<uint8_t>> JoinFieldPairs(const std::vector<std::vector<uint8_t>>& fields) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        frames.push_back(fields[i]);
        frames.back().insert(frames.back().end(), fields[i + 1].begin(), fields[i + 1].end());
    }
    return frames;
}

// Type 7 is a sequence parameter set and type 5 an IDR slice.
bool H264UnitIsKey(const std::vector<uint8_t>& au) {
    for (const NalSpan& n : NalSpans(au))
        if (n.type == 7 || n.type == 5)
            return true;
    return false;
}

std::vector<CutRecord> CutAccessUnit(const std::vector<uint8_t>& au, bool keyPicture, H264Cut cut) {
    const std::vector<NalSpan> nals = NalSpans(au);
    std::vector<CutRecord> out;
    // Empty ranges make no record. A record is marked key only when keyPicture is set and it is
    // either the first record or the cut is one of the every-key variants.
    auto add = [&](size_t begin, size_t end) {
        if (end > begin)
            out.push_back(CutRecord{std::vector<uint8_t>(au.begin() + ptrdiff_t(begin), au.begin() + ptrdiff_t(end)),
                                    keyPicture && (out.empty() || cut == H264Cut::EachNalEveryKey ||
                                                   cut == H264Cut::EachFieldEveryKey ||
                                                   cut == H264Cut::EachNalDelimitersApartEveryKey)});
    };
    switch (cut) {
    case H264Cut::WholeUnit: add(0, au.size()); break;
    case H264Cut::ParameterSetsApart: {
        // Only a key picture's unit that carries a sequence parameter set.
        bool sps = false;
        // Remains 0 when the unit has no slice, and then the whole unit becomes one record.
        size_t slice = 0;
        for (const NalSpan& n : nals) {
            sps = sps || n.type == 7;
            if (IsSlice(n.type)) {
                slice = n.begin;
                break;
            }
        }
        if (keyPicture && sps && slice > 0)
            add(0, slice);
        // When a prefix record was added, the rest starts at the first slice; otherwise the whole
        // unit is one record.
        add(out.empty() ? 0 : slice, au.size());
        break;
    }
    case H264Cut::EachNalFirstKey:
    case H264Cut::EachNalEveryKey: {
        // Starting at 0 puts any bytes before the first start code into the first record. A unit
        // with no start code goes out whole through the final add.
        size_t begin = 0;
        for (size_t i = 0; i < nals.size(); ++i) {
            if (nals[i].type == 9 && i + 1 < nals.size())
                continue;  // the delimiter goes with the unit after it
            add(begin, nals[i].end);
            begin = nals[i].end;
        }
        add(begin, au.size());
        break;
    }
    case H264Cut::EachNalDelimitersApartFirstKey:
    case H264Cut::EachNalDelimitersApartEveryKey:
        // Here bytes before the first start code are not emitted, and a unit with no start code
        // yields no records.
        for (const NalSpan& n : nals)
            add(n.begin, n.end);
        break;
    case H264Cut::EachFieldFirstKey:
    case H264Cut::EachFieldEveryKey: {
        // A field's units ahead of its slices begin its record.
        size_t begin = 0;
        bool slices = false;
        for (const NalSpan& n : nals) {
            // A non-slice unit after a run of slices starts the next field. For example, AUD SPS
            // PPS IDR AUD IDR becomes [AUD SPS PPS IDR] and [AUD IDR].
            if (slices && !IsSlice(n.type)) {
                add(begin, n.begin);
                begin = n.begin;
            }
            slices = IsSlice(n.type);
        }
        add(begin, au.size());
        break;
    }
    case H264Cut::SlicesApartSetsWithFirst:
    case H264Cut::SlicesApart: {
        // The units ahead of a field's first slice (the delimiter before
        // a second field) go with it, or in a record of their own.
        size_t begin = 0;
        bool afterSlice = false;
        for (const NalSpan& n : nals) {
            if (IsSlice(n.type)) {
                // For AUD SPS PPS S S, SetsWithFirst gives [AUD SPS PPS S] and [S], while
                // SlicesApart gives [AUD SPS PPS], [S] and [S].
                if (afterSlice || cut == H264Cut::SlicesApart) {
                    add(begin, n.begin);
                    begin = n.begin;
                }
            } else if (afterSlice) {
                add(begin, n.begin);
                begin = n.begin;
            }
            afterSlice = IsSlice(n.type);
        }
        add(begin, au.size());
        break;
    }
    }
    return out;
}

std::vector<RecFrame> MakeClip(const ClipSpec& s) {
    std::vector<RecFrame> out;
    size_t videoIndex = 0;
    size_t soundIndex = 0;
    // Every frame of a second gets the whole second start+sec as its time. videoIndex keeps
    // counting across seconds, so the key interval and the payload cycling carry over from one
    // second to the next.
    for (int sec = 0; sec < s.seconds; ++sec) {
        for (int i = 0; i < s.fps; ++i) {
            RecFrame f;
            f.time = s.start + sec;
            f.codec = s.codec;
            f.width = s.width;
            f.height = s.height;
            f.frameCount = s.cameraCount >= 0 ? s.cameraCount : s.fps;
            f.keyFrameInterval = s.keyInterval;
            // Uses the modulo only when keyInterval is above 1, so intervals of 0 or less mark
            // every frame as key.
            f.key = s.keyInterval <= 1 || videoIndex % size_t(s.keyInterval) == 0;
            f.payload = s.video.empty() ? DummyPayload(s.dummySize, uint32_t(videoIndex))
                                        : s.video[videoIndex % s.video.size()];
            if (!s.videoSizes.empty()) {
                f.width = s.videoSizes[videoIndex % s.videoSizes.size()].first;
                f.height = s.videoSizes[videoIndex % s.videoSizes.size()].second;
            }
            ++videoIndex;
            if (s.codec == REC_VIDEO_H264 && s.keysFromStream)
                f.key = H264UnitIsKey(f.payload);
            if (s.codec == REC_VIDEO_H264 && s.cut != H264Cut::WholeUnit) {
                // Each record copies every field of the frame, including time, and replaces only
                // the payload and the key flag.
                for (CutRecord& piece : CutAccessUnit(f.payload, f.key, s.cut)) {
                    RecFrame r = f;
                    r.payload = std::move(piece.payload);
                    r.key = piece.key;
                    out.push_back(std::move(r));
                }
            } else {
                out.push_back(std::move(f));
            }
            // Chooses audioPerSecond of the fps slots, always including slot 0. With fps 5 and 2
            // audio frames a second, audio follows frames 0 and 3. An audio frame's key and
            // keyFrameInterval keep their defaults.
            if (s.audio && (i * s.audioPerSecond) % s.fps < s.audioPerSecond) {
                RecFrame a;
                a.audio = true;
                a.time = s.start + sec;
                a.codec = s.audioCodec;
                a.width = s.width;
                a.height = s.height;
                a.frameCount = s.cameraCount >= 0 ? s.cameraCount : s.fps;
                // The 0x8000 offset keeps dummy audio seeds apart from the video seeds, which
                // start at 0.
                a.payload = s.sound.empty() ? DummyPayload(TOVRA_AUDIO_BYTES, 0x8000u + uint32_t(soundIndex))
                                            : s.sound[soundIndex % s.sound.size()];
                ++soundIndex;
                out.push_back(std::move(a));
            }
        }
    }
    return out;
}

ClipSpec H264Clip(LocalSeconds start, int seconds, int fps, int keyInterval, int width, int height,
                  std::vector<std::vector<uint8_t>> video) {
    ClipSpec clip;
    clip.start = start;
    clip.seconds = seconds;
    clip.fps = fps;
    clip.keyInterval = keyInterval;
    clip.codec = REC_VIDEO_H264;
    clip.width = width;
    clip.height = height;
    clip.video = std::move(video);
    return clip;
}

ClipSpec MarkedClip(LocalSeconds start, int seconds, int fps, int keyInterval, int recording) {
    std::vector<std::vector<uint8_t>> video;
    // Gives one distinct mark per video frame, so the cycling in MakeClip never repeats a picture.
    for (int i = 0; i < seconds * fps; ++i)
        video.push_back(MarkedPayload(recording, i));
    ClipSpec clip = H264Clip(start, seconds, fps, keyInterval, 1920, 1080, std::move(video));
    clip.audio = true;
    clip.audioPerSecond = fps;
    return clip;
}

ClipSpec FirstPictureClip(LocalSeconds start, const std::string& video, int codec, int width, int height) {
    ClipSpec clip;
    clip.start = start;
    clip.seconds = 2;
    clip.fps = 2;
    clip.keyInterval = 1;
    clip.codec = codec;
    clip.width = width;
    clip.height = height;
    clip.video = FixturePayloads(video);
    // Keeps only the first fixture payload. If the fixture split into nothing, this inserts one
    // empty payload instead.
    clip.video.resize(1);
    return clip;
}

void AddCameraSound(ClipSpec* clip, int audioCodec, const std::string& sound) {
    clip->audio = true;
    // With audioPerSecond equal to fps, the condition in MakeClip holds for every slot, so a sound
    // record follows each picture.
    clip->audioPerSecond = clip->fps;
    clip->audioCodec = audioCodec;
    clip->sound = FixturePayloads(sound);
}

}  // namespace testsupport
