/*
 * Checks how the two frame header layouts are decoded and the checks built on them. Header fields
 * and flag bytes become frame records, payload lengths are accepted or refused against the bytes
 * left, and wall-clock times must not move with the TZ zone. The tests also cover the search for a
 * frame's magic and the guess of a file's layout. Most headers are built byte by byte with Put32
 * at fixed offsets, so the tests pin the layout itself and do not go through the writer. Only
 * DetectFileFormat works on whole files made by BuildRecording and written to a temporary
 * directory.
 */
#include "recording/RecordingFormat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// Writes v little-endian, lowest byte first, into the four bytes starting at index at; the caller
// must keep at + 4 within b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 176-byte header written byte by byte at the offsets of the layout.
std::vector<uint8_t> RawTovra(uint8_t flags, uint8_t codecByte, int32_t total) {
    // Every byte not set below stays zero, so any field left unset decodes as zero.
    std::vector<uint8_t> b(TOVRA_HEADER_SIZE, 0);
    Put32(b, 0, FRAME_MAGIC);
    Put32(b, 4, 0);     // second
    Put32(b, 8, 30);    // minute
    Put32(b, 12, 14);   // hour
    Put32(b, 16, 5);    // day
    Put32(b, 20, 2);    // March
    Put32(b, 24, 124);  // 2024
    // Picture width and height, read back as 352 and 240 in the FlagsTable test.
    Put32(b, 96, 352);
    Put32(b, 100, 240);
    // The frame's whole length with the header included: 1176 is the 176-byte header plus a
    // 1000-byte payload.
    Put32(b, 124, uint32_t(total));
    // A distinct pattern that must come back unchanged as secondStamp.
    Put32(b, 132, 0xCAFEBABE);
    // The flag byte decides media kind and picture type, and byte 139 decides the codec.
    b[136] = flags;
    // Byte 137 comes back as the frame rate, and byte 144 as the key-frame interval.
    b[137] = 17;
    b[139] = codecByte;
    b[144] = 30;
    return b;
}

// Each row traces one flag byte through decoding and TovraRecordFields. 0x04 and 0x05 give G711
// audio, while 0x0C, which shares bit 2 with them, still gives a video key picture, so bit 2 alone
// does not make a frame audio. Audio rows expect a fixed 800-byte payload from the same 1176-byte
// frame; video rows expect 1176 - 176 = 1000.
TEST(TovraHeader, FlagsTable) {
    struct Case {
        uint8_t flags;
        int mediaKind, pictureType, codec, payloadSize;
    };
    const Case cases[] = {
        {0x00, MEDIA_KIND_VIDEO, PICTURE_TYPE_KEY, REC_VIDEO_H264, 1000},
        {0x01, MEDIA_KIND_VIDEO, PICTURE_TYPE_INTER, REC_VIDEO_H264, 1000},
        {0x02, MEDIA_KIND_VIDEO, PICTURE_TYPE_INTER, REC_VIDEO_H264, 1000},
        {0x03, MEDIA_KIND_VIDEO, PICTURE_TYPE_INTER, REC_VIDEO_H264, 1000},
        {0x04, MEDIA_KIND_AUDIO, 0, REC_AUDIO_G711, 800},
        {0x05, MEDIA_KIND_AUDIO, 0, REC_AUDIO_G711, 800},
        {0x08, MEDIA_KIND_VIDEO, PICTURE_TYPE_KEY, REC_VIDEO_H264, 1000},
        {0x0C, MEDIA_KIND_VIDEO, PICTURE_TYPE_KEY, REC_VIDEO_H264, 1000},
        {0xF1, MEDIA_KIND_VIDEO, PICTURE_TYPE_INTER, REC_VIDEO_H264, 1000},
    };
    for (const Case& c : cases) {
        // Codec byte 0x03 selects H.264 for the video rows; the audio rows expect G711 whatever
        // this byte holds.
        const TovraFrameHeader h = DecodeTovraFrameHeader(RawTovra(c.flags, 0x03, 1176).data());
        const FrameRecord r = TovraRecordFields(h);
        SCOPED_TRACE(int(c.flags));
        EXPECT_EQ(r.mediaKind, c.mediaKind);
        EXPECT_EQ(r.pictureType, c.pictureType);
        EXPECT_EQ(r.codec, c.codec);
        EXPECT_EQ(r.payloadSize, c.payloadSize);
        EXPECT_EQ(r.width, 352);
        EXPECT_EQ(r.height, 240);
        EXPECT_EQ(r.frameRate, 17);
        EXPECT_EQ(r.keyFrameInterval, 30);
        EXPECT_EQ(r.endOfData, 0);
        EXPECT_EQ(h.secondStamp, 0xCAFEBABEu);
        EXPECT_EQ(h.totalLength, 1176);
    }
}

// Walks all 256 codec bytes. Only the low four bits count, so 0x03, 0x13 and 0xF3 give H.264, and
// every other value, 0x00 and 0x04 among them, gives MJPEG.
TEST(TovraHeader, CodecByteTable) {
    for (int byte = 0; byte < 256; ++byte) {
        const FrameRecord r = TovraRecordFields(DecodeTovraFrameHeader(RawTovra(0, uint8_t(byte), 500).data()));
        EXPECT_EQ(r.codec, (byte & 0x0F) == 3 ? REC_VIDEO_H264 : REC_VIDEO_MJPEG) << byte;
    }
}

// The kind word at offset 48 says audio, so the payload is the audio length less four (804 gives
// 800), even though a total of 1200 leaves 900 bytes behind the 300-byte header. Switching the
// kind to video then gives those 900.
TEST(MirexHeader, FieldsAndAudioLength) {
    std::vector<uint8_t> b(MIREX_HEADER_SIZE, 0);
    Put32(b, 0, FRAME_MAGIC);
    Put32(b, 48, 3);  // audio
    Put32(b, 52, REC_AUDIO_G726);
    Put32(b, 56, 640);
    Put32(b, 60, 480);
    Put32(b, 68, 12);
    Put32(b, 92, 15);
    Put32(b, 100, 7);
    // Clock fields from offset 180 onwards, read back in the order second, minute, hour, day of
    // month.
    Put32(b, 180, 59);
    Put32(b, 184, 58);
    Put32(b, 188, 23);
    Put32(b, 192, 31);
    // The time word; MirexRecordFields adds its offset argument, so 1700000000 + 3600 =
    // 1700003600.
    Put32(b, 224, 1700000000);
    Put32(b, 252, 1200);
    Put32(b, 260, 804);
    const MirexFrameHeader h = DecodeMirexFrameHeader(b.data());
    EXPECT_EQ(h.second, 59);
    EXPECT_EQ(h.minute, 58);
    EXPECT_EQ(h.hour, 23);
    EXPECT_EQ(h.mday, 31);
    const FrameRecord r = MirexRecordFields(h, 3600);
    EXPECT_EQ(r.mediaKind, 3);
    EXPECT_EQ(r.codec, REC_AUDIO_G726);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(r.frameRate, 12);
    EXPECT_EQ(r.keyFrameInterval, 15);
    EXPECT_EQ(r.pictureType, 7);
    EXPECT_EQ(r.payloadSize, 800);
    EXPECT_EQ(r.time, 1700003600);
    // The second argument is the bytes left in the file, here exactly the frame's 1200.
    EXPECT_EQ(MirexPayloadBytes(h, 1200), 800);

    Put32(b, 48, MEDIA_KIND_VIDEO);
    const FrameRecord v = MirexRecordFields(DecodeMirexFrameHeader(b.data()), 0);
    EXPECT_EQ(v.payloadSize, 900);
}

// The offset is added in 32-bit arithmetic. 0x7FFFFFFF + 1 wraps to -2147483648 rather than
// reaching 2147483648, and 1000 - 400 simply gives 600.
TEST(MirexHeader, TimeOffsetAddsInThirtyTwoBits) {
    MirexFrameHeader h;
    h.timeWord = 0x7FFFFFFF;
    EXPECT_EQ(MirexRecordFields(h, 1).time, -2147483648LL);
    h.timeWord = 1000;
    EXPECT_EQ(MirexRecordFields(h, -400).time, 600);
}

// Payload lengths for both layouts, where -1 means the frame is refused. The 176-byte layout needs
// the right magic and 176 ≤ total ≤ bytes left. Video then gets total - 176, and audio gets a
// fixed 800 that needs total ≥ 976 (975 fails, extra bytes are ignored). The 300-byte layout gives
// audio its length less 4; that length must be at least 4 and fit in total - 300 (1004 fits 1000,
// 1005 does not).
TEST(FrameChecks, PayloadBytesTable) {
    struct Case {
        const char* what;
        bool audio;
        uint32_t magic;
        int32_t total;
        int64_t left;
        int64_t want;
    };
    const Case tovra[] = {
        {"video", false, FRAME_MAGIC, 1176, 5000, 1000},
        {"empty video", false, FRAME_MAGIC, 176, 176, 0},
        {"exactly the bytes left", false, FRAME_MAGIC, 1176, 1176, 1000},
        {"longer than the file", false, FRAME_MAGIC, 1177, 1176, -1},
        {"shorter than its header", false, FRAME_MAGIC, 175, 5000, -1},
        {"zero", false, FRAME_MAGIC, 0, 5000, -1},
        {"negative", false, FRAME_MAGIC, -1000, 5000, -1},
        {"wrong magic", false, 0x20711005, 1176, 5000, -1},
        {"audio", true, FRAME_MAGIC, 976, 5000, 800},
        {"audio with extra bytes", true, FRAME_MAGIC, 1100, 5000, 800},
        {"short audio", true, FRAME_MAGIC, 975, 5000, -1},
    };
    for (const Case& c : tovra) {
        TovraFrameHeader h;
        h.magic = c.magic;
        h.totalLength = c.total;
        // FlagsTable shows 0x04 decoding as audio and 0x00 as a video key picture.
        h.flags = c.audio ? 0x04 : 0x00;
        EXPECT_EQ(TovraPayloadBytes(h, c.left), c.want) << c.what;
    }

    struct MCase {
        const char* what;
        int32_t kind, total, audioLength;
        int64_t want;
    };
    const MCase mirex[] = {
        {"video", 2, 1300, 0, 1000},
        {"audio", 3, 1300, 804, 800},
        {"audio filling the frame", 3, 1300, 1004, 1000},
        {"audio longer than the frame", 3, 1300, 1005, -1},
        {"audio length below 4", 3, 1300, 3, -1},
        {"empty audio", 0, 300, 4, 0},
        {"shorter than its header", 2, 299, 0, -1},
        {"longer than the file", 2, 5001, 0, -1},
    };
    for (const MCase& c : mirex) {
        MirexFrameHeader h;
        h.magic = FRAME_MAGIC;
        h.mediaKind = c.kind;
        h.totalLength = c.total;
        h.audioLength = c.audioLength;
        // Every row has 5000 bytes left, so 5001 is the only total too long for the file.
        EXPECT_EQ(MirexPayloadBytes(h, 5000), c.want) << c.what;
    }
}

// The stored fields give the same time whatever the PC's zone.
class ZoneFree : public ::testing::TestWithParam<const char*> {
protected:
    // Saves TZ, or the fact that it was unset, so TearDown can put back exactly that; tzset makes
    // the C library reread the zone.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    // Restores the saved zone or removes TZ, then calls tzset again, so later tests see the
    // process's own zone.
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadTz_ = false;
    std::string saved_;
};

// RawTovra stores the raw numbers 124 and 2 for year and month. ParseDbTime, given the same
// numbers as text, must land on the same second in every zone listed below.
TEST_P(ZoneFree, TovraHeaderTime) {
    const FrameRecord r = TovraRecordFields(DecodeTovraFrameHeader(RawTovra(0, 2, 500).data()));
    EXPECT_EQ(r.time, 1709649000);  // 2024-03-05 14:30:00 as wall-clock seconds
    EXPECT_EQ(r.time, ParseDbTime("0124-02-05 14:30:00"));
}

// A zone with no offset, one nine hours east of it, and one with daylight-saving rules that start
// only at the end of March.
INSTANTIATE_TEST_SUITE_P(Zones, ZoneFree, ::testing::Values("UTC0", "KST-9", "CET-1CEST,M3.5.0,M10.5.0/3"));

// The search for a frame's start finds the first whole magic wherever it
// lies, past near misses (its first bytes alone, a magic cut by the end).
TEST(FindFrameMagic, EveryPlace) {
    // Each length n from 0 to 150. The four spare bytes let a magic placed at n - 3 to n still fit
    // in memory while reaching past the searched range.
    for (int64_t n = 0; n <= 150; ++n) {
        std::vector<uint8_t> b(size_t(n) + 4, 0x04);
        for (int64_t i = 1; i < n; i += 3)
            b[size_t(i)] = 0x10;  // many pairs of the magic's first two bytes
        EXPECT_EQ(FindFrameMagic(b.data(), n), -1) << n;
        for (int64_t at = 0; at + 4 <= n + 4; ++at) {
            std::vector<uint8_t> c = b;
            Put32(c, size_t(at), FRAME_MAGIC);
            // Only a magic whose four bytes all lie within n counts. For n = 10, at = 6 is found,
            // while at = 7, which ends one byte past the range, gives -1.
            const int64_t want = at + 4 <= n ? at : -1;
            ASSERT_EQ(FindFrameMagic(c.data(), n), want) << "n " << n << ", at " << at;
            // A magic two bytes earlier overlaps the later one and overwrites its first half, so
            // the search must return at - 2.
            if (at >= 2 && want >= 0) {
                Put32(c, size_t(at - 2), FRAME_MAGIC);  // an earlier one comes first
                ASSERT_EQ(FindFrameMagic(c.data(), n), at - 2) << "n " << n << ", at " << at;
            }
        }
    }
}

TEST(DetectFileFormat, Table) {
    TempDir dir;
    // Frame i gets a payload of 100 + 37 i bytes. Frame badAt alone gets badLength as an explicit
    // stored total length.
    auto tovra = [](int n, std::optional<int32_t> badLength = {}, int badAt = -1) {
        std::vector<RecFrame> frames;
        for (int i = 0; i < n; ++i) {
            RecFrame f;
            f.payload = DummyPayload(100 + size_t(i) * 37, uint32_t(i));
            if (i == badAt)
                f.totalLength = badLength;
            frames.push_back(f);
        }
        return BuildRecording(RECORDING_FORMAT_TOVRA, frames);
    };
    std::vector<RecFrame> mirexFrames(3);
    for (auto& f : mirexFrames)
        f.payload = DummyPayload(500, 1);
    // The first payload is 100 bytes, so the second header starts at 176 + 100 = 276.
    std::vector<uint8_t> badMagic = tovra(3);
    badMagic[TOVRA_HEADER_SIZE + 100] ^= 0xFF;  // second header's magic
    // Damage at the start of a recording whose frames are over a megabyte
    // each (key pictures of 4K cameras): each next header lies beyond the
    // piece of the file read at a time.
    const auto damagedBigFrames = [](int format) {
        std::vector<RecFrame> frames(3);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i].payload = DummyPayload((3 << 19) + i * 1000, uint32_t(i));
        std::vector<uint8_t> b = DummyPayload(5000, 9);
        const std::vector<uint8_t> rec = BuildRecording(format, frames);
        b.insert(b.end(), rec.begin(), rec.end());
        return b;
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int want;
    };
    // By these rows, three or more frames that chain by length give the 176-byte layout. Fewer
    // frames, a broken chain at the second frame, an empty file or the 300-byte recording give the
    // other layout. A bad length on the third frame no longer matters, and a damaged first length
    // is passed over only when three whole frames follow it.
    const Case cases[] = {
        {"three", tovra(3), RECORDING_FORMAT_TOVRA},
        {"many", tovra(10), RECORDING_FORMAT_TOVRA},
        {"two", tovra(2), RECORDING_FORMAT_MIREX},
        {"one", tovra(1), RECORDING_FORMAT_MIREX},
        {"empty", {}, RECORDING_FORMAT_MIREX},
        {"mirex", BuildRecording(RECORDING_FORMAT_MIREX, mirexFrames), RECORDING_FORMAT_MIREX},
        {"second length zero", tovra(3, 0, 1), RECORDING_FORMAT_MIREX},
        {"second length below header", tovra(3, 175, 1), RECORDING_FORMAT_MIREX},
        {"second length negative", tovra(3, -5, 1), RECORDING_FORMAT_MIREX},
        {"third length past the end", tovra(3, 0x7FFFFFFF, 2), RECORDING_FORMAT_TOVRA},
        {"second magic wrong", badMagic, RECORDING_FORMAT_MIREX},
        {"first length damaged, three frames after it", tovra(4, 50000, 0), RECORDING_FORMAT_TOVRA},
        {"first length damaged, two frames after it", tovra(3, 50000, 0), RECORDING_FORMAT_MIREX},
        {"first length zero, three frames after it", tovra(4, 0, 0), RECORDING_FORMAT_TOVRA},
        {"damaged start, 176-byte frames over a megabyte", damagedBigFrames(RECORDING_FORMAT_TOVRA),
         RECORDING_FORMAT_TOVRA},
        {"damaged start, 300-byte frames over a megabyte", damagedBigFrames(RECORDING_FORMAT_MIREX),
         RECORDING_FORMAT_MIREX},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".dat");
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        // DetectFileFormat reports here how many bytes it read. The bound allows one pass plus a
        // sixteenth and 1 KiB; a 1,000,000-byte file, for example, may read at most 1,062,500 +
        // 1024 = 1,063,524 bytes.
        int64_t bytesRead = 0;
        EXPECT_EQ(DetectFileFormat(path, &bytesRead), c.want) << c.name;
        // The file about once, with the headers at its start read on their own.
        EXPECT_LE(bytesRead, int64_t(c.bytes.size()) * 17 / 16 + 1024) << c.name;
    }
    // A path that does not exist and a directory both give RECORDING_FORMAT_NONE; these calls
    // leave out the bytes-read argument.
    EXPECT_EQ(DetectFileFormat(dir.File("missing.dat")), RECORDING_FORMAT_NONE);
    EXPECT_EQ(DetectFileFormat(dir.path()), RECORDING_FORMAT_NONE);
}

}  // namespace
