// The engine on the real loaders of both layouts, reading built recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "media/MediaObject.h"
#include "playback/Lumivo.h"
#include "playback/MediaApi.h"
#include "platform/Clock.h"
#include "platform/qt/SoftDraw.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/FakeFrameSource.h"
#include "support/FakeMediaApi.h"
#include "support/FakeVideoWindow.h"
#include "support/ForwardingMediaApi.h"
#include "support/RecordingBuilder.h"
#include "support/SnapshotPerDrawApi.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// 4 seconds at 5 frames a second gives 20 pictures, numbered 0 to 19. With a key frame every five,
// the key frames are 0, 5, 10 and 15, which the tests below expect.
constexpr int kSeconds = 4, kFps = 5;

// Four seconds of H.264-tagged frames, a key frame every five, one audio
// frame per second; each video payload starts with its frame number.
std::string BuildRecording(const TempDir& dir, int format) {
    // The fields are set one by one. Width and height are left as ClipSpec sets them, since only
    // the fake library reads these pictures.
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
    clip.seconds = kSeconds;
    clip.fps = kFps;
    clip.keyInterval = 5;
    clip.audio = true;
    clip.codec = REC_VIDEO_H264;
    // Each 64-byte payload is zero apart from its index in its first 4 bytes.
    // FakeFrameSource::FrameNumber reads that index back from a drawn picture, so Drawn can name
    // the frame.
    for (int i = 0; i < kSeconds * kFps; ++i) {
        std::vector<uint8_t> p(64, 0);
        std::memcpy(p.data(), &i, 4);
        clip.video.push_back(p);
    }
    const std::string path = dir.File("1.dat");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a void
    // function. A failed write is reported, but the path is still returned.
    EXPECT_TRUE(WriteRecording(path, format, MakeClip(clip)));
    return path;
}

// Any format other than RECORDING_FORMAT_TOVRA gets the Mirex loader. The trace text below labels
// that the 300-byte layout.
std::unique_ptr<CSDCardLoader> MakeLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

// Draw records with no pixels carry no frame number, so they are left out. The result lists the
// drawn frames in drawing order.
std::vector<int> Drawn(const FakeMediaApi& api) {
    std::vector<int> out;
    for (const auto& d : api.Draws())
        if (!d.pixels.empty())
            out.push_back(FakeFrameSource::FrameNumber(d.pixels));
    return out;
}

// Runs each test once per recording layout, given by the parameter. SetUp puts the manual clock in
// place, so engine timing moves only when a test advances it. TearDown restores the system clock
// by passing nullptr.
class EngineOnLoader : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { lumivo::SetClock(&clock); }
    void TearDown() override { lumivo::SetClock(nullptr); }
    // The clock is a member, so it exists from before SetUp until after TearDown and outlives
    // every engine a test makes.
    lumivo::ManualClock clock{5000};
};

}  // namespace

// Plays the whole recording forwards, then reverses from the end, checking which frames are drawn
// in each direction and how many audio packets were played. The engine lives in an inner block, so
// it is destroyed before the api, window and loader it was given.
TEST_P(EngineOnLoader, ForwardThenBackToTheStart) {
    const int format = GetParam();
    TempDir dir;
    const std::string path = BuildRecording(dir, format);
    auto loader = MakeLoader(format);
    ASSERT_TRUE(loader->Open(path));
    FakeMediaApi api;
    FakeVideoWindow window;
    {
        // The frame source reads through the loader without owning it, so the loader must stay
        // alive as long as the engine does.
        CLumivo engine(&window, MakeFrameSource(loader.get()), api);
        engine.SetPlayState(PLAY_STATE_PLAY);
        // Each step moves the clock on by 1000, a whole second, well past one picture's time at 5
        // frames a second. The 200-step cap ends the loop if end of file is never reached.
        for (int i = 0; i < 200 && !engine.IsEndOfFile(); ++i) {
            clock.Advance(1000);
            engine.ForwardRender();
        }
        ASSERT_TRUE(engine.IsEndOfFile());
        std::vector<int> all;
        for (int i = 0; i < kSeconds * kFps; ++i)
            all.push_back(i);
        EXPECT_EQ(Drawn(api), all);
        // One audio packet per second of recording, so 4 in all.
        EXPECT_EQ(api.AudioPackets().size(), static_cast<size_t>(kSeconds));

        // The draw records are cleared so that the reverse check sees only pictures drawn in
        // reverse.
        api.ClearRecords();
        engine.SetPlayState(PLAY_STATE_REVERSE);
        // Switching to reverse at the end must clear the end-of-file state, or the reverse loop
        // below would not run at all.
        EXPECT_FALSE(engine.IsEndOfFile());
        for (int i = 0; i < 200 && !engine.IsEndOfFile(); ++i) {
            clock.Advance(1000);
            engine.ReverseRender();
        }
        EXPECT_TRUE(engine.IsEndOfFile());
        // From the picture before the last one, which is still on screen.
        std::vector<int> backward(all.rbegin() + 1, all.rend());
        EXPECT_EQ(Drawn(api), backward);
        // After reverse play reaches the start, the fake must report no live blocks.
        EXPECT_EQ(api.LiveBlocks(), 0);
    }
}

// At 8x each step passes over three frames and reads on to the next key
// frame: every key frame of the recording is drawn, in turn, and nothing
// else is decoded.
TEST_P(EngineOnLoader, FastForwardShowsEveryKeyFrameItReaches) {
    const int format = GetParam();
    TempDir dir;
    const std::string path = BuildRecording(dir, format);
    auto loader = MakeLoader(format);
    ASSERT_TRUE(loader->Open(path));
    FakeMediaApi api;
    FakeVideoWindow window;
    CLumivo engine(&window, MakeFrameSource(loader.get()), api);
    engine.SetOpenRecording(path);  // as the panel opens it
    // Speed index 3 is the 8x speed, per the comment above.
    engine.SetSpeedIndex(3);
    engine.SetPlayState(PLAY_STATE_PLAY);
    for (int i = 0; i < 200 && !engine.IsEndOfFile(); ++i) {
        clock.Advance(1000);
        engine.ForwardRender();
    }
    EXPECT_TRUE(engine.IsEndOfFile());
    // Only the key frames are drawn, one per group of five.
    EXPECT_EQ(Drawn(api), (std::vector<int>{0, 5, 10, 15}));
    // Frame type 1 is a key frame; the harness treats type 2 as an inter frame. So no inter frame
    // may reach the decoder at this speed.
    for (const auto& d : api.Decodes())
        EXPECT_EQ(d.frameType, 1);
}

// Each TEST_P above runs once with the 176-byte layout and once with the 300-byte layout.
INSTANTIATE_TEST_SUITE_P(Layouts, EngineOnLoader,
                         ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX));

namespace {

// The real library, keeping a copy of every picture handed to it to draw.
class DrawCopyingApi : public ForwardingMediaApi {
public:
    // Every call goes to the real library. Only picture draws and audio decodes are intercepted,
    // to record them.
    DrawCopyingApi() : ForwardingMediaApi(lumivo::RealMediaApi()) {}
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        // The bytes are copied at once, because the caller may free the buffer after drawing it,
        // as the reference code below does with MediaFreeBuffer.
        if (p != nullptr && len > 0)
            drawn.emplace_back(p, p + len);
        return ForwardingMediaApi::MediaDrawDecodedVideo(h, p, len, w, ht, codec);
    }
    int MediaDecodeAudio(HMEDIA h, const BYTE* data, int len, int codec) override {
        // Counts every audio decode call, whatever its result. The tests compare this count with
        // the number of sound records played.
        ++sounds;
        return ForwardingMediaApi::MediaDecodeAudio(h, data, len, codec);
    }
    std::vector<std::vector<BYTE>> drawn;
    int sounds = 0;
};

}  // namespace

// Forward play through the real library draws, for every codec a recording
// holds, the very pictures the library's own picture blocks hold, and a
// snapshot afterwards is that of the last of them.
TEST(EngineOnRealLibrary, ForwardPlayDrawsTheLibrarysPicturesByteForByte) {
    // Each case pairs a sample file with its recording codec tag, the library's codec id, and the
    // function that cuts the stream into one payload per picture.
    struct Case {
        const char* file;
        int recCodec, codec;
        std::vector<std::vector<uint8_t>> (*split)(const std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"mjpeg_176x144.mjpeg", REC_VIDEO_MJPEG, VIDEO_CODEC_MJPEG, SplitJpegFrames},
        {"h264_176x144.h264", REC_VIDEO_H264, VIDEO_CODEC_H264, SplitH264AccessUnits},
        {"mpeg4_176x144.m4v", REC_VIDEO_MPEG4, VIDEO_CODEC_MPEG4, SplitMpeg4Vops},
    };
    constexpr int kW = 176, kH = 144, kFrames = 10;
    lumivo::ManualClock clock{5000};
    lumivo::SetClock(&clock);
    // Runs everything at 32 and at 16 bits a pixel. SetTestDisplayMode is given the address of the
    // loop's copy, which stays valid for that iteration, and is reset to nullptr at the end.
    for (lumivo::DisplayMode mode : {lumivo::DisplayModeRgb32(), lumivo::DisplayModeRgb565()}) {
        lumivo::SetTestDisplayMode(&mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(mode.bitsPerPixel) + " bits");
            // Library state is reset before each case, so one case's pictures cannot carry into
            // the next.
            ASSERT_TRUE(ResetRenderSlotsForTest());
            const auto all = c.split(ReadFileBytes(DataDir() + "/" + c.file));
            ASSERT_GE(all.size(), size_t(kFrames));
            // Only the first ten pictures are used, so both sides decode the same run.
            const std::vector<std::vector<uint8_t>> frames(all.begin(), all.begin() + kFrames);

            // The library's own blocks, a key frame and the rest in sequence.
            std::vector<std::vector<BYTE>> own;
            std::vector<BYTE> ownSnapshot;
            {
                FakeVideoWindow window(kW, kH);
                const HMEDIA h = MediaCreate(&window, &window);
                MediaSetDrawFromMemory(h, 1);
                MediaSetDisplayRect(h, RECT{0, 0, kW, kH});
                for (int i = 0; i < kFrames; ++i) {
                    BYTE* pic = nullptr;
                    int size = 0;
                    // The first frame is decoded as a key frame and the rest as inter frames, in
                    // order, with the frame index passed along. The engine is expected to
                    // reproduce exactly this sequence.
                    MediaDecodeVideo(h, frames[size_t(i)].data(), int(frames[size_t(i)].size()), kW, kH,
                                     i == 0 ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER, c.codec, i, &pic, &size);
                    ASSERT_NE(pic, nullptr) << "picture " << i;
                    own.emplace_back(pic, pic + size);
                    // Only the last picture is drawn, so the snapshot taken after the loop holds
                    // that picture.
                    if (i == kFrames - 1) {
                        EXPECT_EQ(MediaDrawDecodedVideo(h, pic, size, kW, kH, c.codec), MEDIA_OK);
                    }
                    MediaFreeBuffer(pic);
                }
                BYTE* bmp = nullptr;
                ASSERT_EQ(MediaGetSnapshot(h, &bmp), 1);
                ownSnapshot = TakeSnapshotImage(bmp);
                MediaDestroy(h);
            }

            // The same frames in a recording, played forwards by the engine.
            TempDir dir;
            // One second at 10 frames a second with a key interval of 10: a single key frame
            // followed by nine inter frames, the same sequence the library decoded above. The clip
            // has no sound.
            ClipSpec clip;
            clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
            clip.seconds = 1;
            clip.fps = kFrames;
            clip.keyInterval = kFrames;
            clip.codec = c.recCodec;
            clip.width = kW;
            clip.height = kH;
            clip.video = frames;
            const std::string path = dir.File("1.dat");
            // This test writes only the 300-byte layout.
            ASSERT_TRUE(WriteRecording(path, RECORDING_FORMAT_MIREX, MakeClip(clip)));
            CSDCardLoaderMirex loader;
            ASSERT_TRUE(loader.Open(path));
            DrawCopyingApi api;
            FakeVideoWindow window(kW, kH);
            CLumivo engine(&window, MakeFrameSource(&loader), api);
            engine.SetPlayState(PLAY_STATE_PLAY);
            // Stops as soon as ten pictures have been copied. The 100-step cap keeps a stalled
            // engine from looping forever.
            for (int i = 0; i < 100 && api.drawn.size() < size_t(kFrames); ++i) {
                clock.Advance(1000);
                engine.ForwardRender();
            }
            ASSERT_EQ(api.drawn.size(), size_t(kFrames));
            for (int i = 0; i < kFrames; ++i)
                EXPECT_TRUE(api.drawn[size_t(i)] == own[size_t(i)]) << "picture " << i;
            BYTE* bmp = nullptr;
            // GrabPicture must return 1 and fill bmp with the picture on screen.
            ASSERT_EQ(engine.GrabPicture(nullptr, &bmp, nullptr), 1);
            EXPECT_TRUE(TakeSnapshotImage(bmp) == ownSnapshot) << "the snapshot is the last picture drawn";
        }
    }
    lumivo::SetTestDisplayMode(nullptr);
    lumivo::SetClock(nullptr);
}

namespace {

// The same shape as Case in the test above, shared by the two tests that follow.
struct LibraryCase {
    const char* file;
    int recCodec, codec;
    std::vector<std::vector<uint8_t>> (*split)(const std::vector<uint8_t>&);
};

// The library's own pictures of frames decoded in sequence from the key
// frame, and the snapshot after drawing each of them.
void LibraryPictures(const LibraryCase& c, const std::vector<std::vector<uint8_t>>& frames, int w, int h,
                     std::vector<std::vector<BYTE>>* pictures, std::vector<std::vector<BYTE>>* snapshots) {
    // Unlike the first test, every picture is drawn and snapshotted, so snapshots[i] is the screen
    // after picture i. An ASSERT failure here returns only from this helper, so the callers check
    // the sizes again afterwards.
    FakeVideoWindow window(w, h);
    const HMEDIA m = MediaCreate(&window, &window);
    MediaSetDrawFromMemory(m, 1);
    MediaSetDisplayRect(m, RECT{0, 0, w, h});
    for (size_t i = 0; i < frames.size(); ++i) {
        BYTE* pic = nullptr;
        int size = 0;
        MediaDecodeVideo(m, frames[i].data(), int(frames[i].size()), w, h, i == 0 ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER,
                         c.codec, int(i), &pic, &size);
        ASSERT_NE(pic, nullptr) << "picture " << i;
        pictures->emplace_back(pic, pic + size);
        EXPECT_EQ(MediaDrawDecodedVideo(m, pic, size, w, h, c.codec), MEDIA_OK);
        MediaFreeBuffer(pic);
        BYTE* bmp = nullptr;
        ASSERT_EQ(MediaGetSnapshot(m, &bmp), 1);
        snapshots->push_back(TakeSnapshotImage(bmp));
    }
    MediaDestroy(m);
}

}  // namespace

// A recording played on past its end, at every speed, in both layouts, with
// and without a sound record after every picture, and then every command
// that meets the end again: the pictures drawn are the library's own, each
// once, the last of them stays on screen and in the snapshot, and no sound
// is played twice.
TEST(EngineOnRealLibrary, PastTheEndTheLastPictureStays) {
    // These tests use only the 176x144 samples, decoded once per case as the reference for every
    // layout, sound choice and speed.
    const LibraryCase cases[] = {
        {"mjpeg_176x144.mjpeg", REC_VIDEO_MJPEG, VIDEO_CODEC_MJPEG, SplitJpegFrames},
        {"h264_176x144.h264", REC_VIDEO_H264, VIDEO_CODEC_H264, SplitH264AccessUnits},
        {"mpeg4_176x144.m4v", REC_VIDEO_MPEG4, VIDEO_CODEC_MPEG4, SplitMpeg4Vops},
    };
    constexpr int kW = 176, kH = 144, kFrames = 10;
    lumivo::ManualClock clock{5000};
    lumivo::SetClock(&clock);
    for (const LibraryCase& c : cases) {
        ASSERT_TRUE(ResetRenderSlotsForTest());
        const auto all = c.split(ReadFileBytes(DataDir() + "/" + c.file));
        ASSERT_GE(all.size(), size_t(kFrames));
        const std::vector<std::vector<uint8_t>> frames(all.begin(), all.begin() + kFrames);
        std::vector<std::vector<BYTE>> own, ownSnapshots;
        LibraryPictures(c, frames, kW, kH, &own, &ownSnapshots);
        ASSERT_EQ(own.size(), size_t(kFrames));
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            if (format == RECORDING_FORMAT_TOVRA && c.recCodec == REC_VIDEO_MPEG4)
                continue;  // the 176-byte layout carries no MPEG-4
            for (bool sound : {false, true}) {
                TempDir dir;
                ClipSpec clip;
                clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
                // With fps and keyInterval both 10, the ten pictures form one group.
                // audioPerSecond set to 10 places one sound record after each picture when sound
                // is on.
                clip.fps = kFrames;
                clip.keyInterval = kFrames;
                clip.codec = c.recCodec;
                clip.width = kW;
                clip.height = kH;
                clip.video = frames;
                clip.audio = sound;
                clip.audioPerSecond = kFrames;
                const std::string path = dir.File("1.dat");
                ASSERT_TRUE(WriteRecording(path, format, MakeClip(clip)));
                // Each speed gets a fresh loader, api and engine on the same file. Only the speed
                // differs between runs.
                for (int speed = 0; speed < lumivo::kSpeedCount; ++speed) {
                    SCOPED_TRACE(std::string(c.file) + (format == RECORDING_FORMAT_TOVRA ? " 176-byte" : " 300-byte") +
                                 (sound ? " with sound " : " ") + lumivo::SpeedText(speed));
                    ASSERT_TRUE(ResetRenderSlotsForTest());  // a media object of its own each time
                    auto loader = MakeLoader(format);
                    ASSERT_TRUE(loader->Open(path));
                    DrawCopyingApi api;
                    FakeVideoWindow window(kW, kH);
                    CLumivo engine(&window, MakeFrameSource(loader.get()), api);
                    engine.SetOpenRecording(path);  // as the panel opens it
                    // Each turn sets the state again, so a step command is given anew every turn.
                    // The clock moves 5000 so that any picture due is drawn, and FinishStep ends
                    // the turn.
                    auto render = [&](int state, int turns) {
                        for (int i = 0; i < turns; ++i) {
                            engine.SetPlayState(state);
                            clock.Advance(5000);
                            engine.ForwardRender();
                            engine.FinishStep();
                        }
                    };
                    engine.SetSpeedIndex(speed);
                    engine.SetPlayState(PLAY_STATE_PLAY);
                    for (int i = 0; i < 100 && !engine.IsEndOfFile(); ++i) {
                        clock.Advance(5000);
                        engine.ForwardRender();
                    }
                    ASSERT_TRUE(engine.IsEndOfFile());
                    // After end of file, each command below runs into the end again. None of them
                    // may draw any picture a second time or play any sound again.
                    render(PLAY_STATE_PLAY, 3);          // on past the end
                    render(PLAY_STATE_STEP_FORWARD, 2);  // next frame
                    engine.SetSpeedIndex(0);
                    render(PLAY_STATE_PLAY, 3);          // play
                    engine.SetSpeedIndex(2);
                    render(PLAY_STATE_PLAY, 3);          // fast forward

                    // From x4 up only the key frame is shown; otherwise every picture.
                    const int shown = lumivo::ForwardDecodesInterFrames(speed) ? kFrames : 1;
                    EXPECT_EQ(api.drawn.size(), size_t(shown));
                    for (size_t i = 0; i < api.drawn.size(); ++i) {
                        // Picture i is compared with the library's picture i. min() means any draw
                        // beyond the expected count is compared with the last expected picture.
                        const std::vector<BYTE>& want = own[std::min(i, size_t(shown - 1))];
                        // Counts the differing bytes over the shorter length, only for the failure
                        // message.
                        size_t differ = 0;
                        for (size_t b = 0; b < std::min(want.size(), api.drawn[i].size()); ++b)
                            differ += want[b] != api.drawn[i][b];
                        EXPECT_TRUE(api.drawn[i] == want) << "picture " << i << ": " << differ << " of " << want.size()
                                                          << " bytes differ";
                    }
                    BYTE* bmp = nullptr;
                    ASSERT_EQ(engine.GrabPicture(nullptr, &bmp, nullptr), 1);
                    // The snapshot must equal the library's screen after its last expected
                    // picture: picture 9, or picture 0 when only the key frame is shown.
                    EXPECT_TRUE(TakeSnapshotImage(bmp) == ownSnapshots[size_t(shown - 1)]) << "the snapshot";
                    // Ten sounds when the clip has sound and the speed plays sound, otherwise
                    // none. A sound played again at the end would push the count past 10.
                    EXPECT_EQ(api.sounds, sound && lumivo::PlaysSound(speed) ? kFrames : 0);
                }
            }
        }
    }
    lumivo::SetClock(nullptr);
}

// Reverse play through the real library, at 1x and by Previous Frame, in
// both layouts and display depths: every picture drawn is the library's own
// picture of that frame, decoded in sequence from its key frame (H.264 runs
// are decoded several frames at once and kept in their 4:2:0 planes, the
// other codecs in the display's format), newest first, down to the first.
TEST(EngineOnRealLibrary, ReverseDrawsTheLibrarysPictures) {
    const LibraryCase cases[] = {
        {"h264_352x240.h264", REC_VIDEO_H264, VIDEO_CODEC_H264, SplitH264AccessUnits},
        {"mjpeg_176x144.mjpeg", REC_VIDEO_MJPEG, VIDEO_CODEC_MJPEG, SplitJpegFrames},
        {"mpeg4_176x144.m4v", REC_VIDEO_MPEG4, VIDEO_CODEC_MPEG4, SplitMpeg4Vops},
    };
    // Pictures are timed at 10 a second with a key frame every five, so each second holds two
    // groups for reverse play to decode.
    constexpr int kPictureFps = 10, kGroup = 5;
    lumivo::ManualClock clock{5000};
    lumivo::SetClock(&clock);
    for (lumivo::DisplayMode mode : {lumivo::DisplayModeRgb32(), lumivo::DisplayModeRgb565()}) {
        lumivo::SetTestDisplayMode(&mode);
        for (const LibraryCase& c : cases) {
            ASSERT_TRUE(ResetRenderSlotsForTest());
            const std::vector<std::vector<uint8_t>> frames = c.split(ReadFileBytes(DataDir() + "/" + c.file));
            // The sample must split into whole groups of five, so every group starts with a key
            // frame.
            ASSERT_EQ(frames.size() % kGroup, 0u);
            // The H.264 sample here is 352x240; the others are 176x144.
            const int w = c.codec == VIDEO_CODEC_H264 ? 352 : 176, h = c.codec == VIDEO_CODEC_H264 ? 240 : 144;
            std::vector<std::vector<BYTE>> own, ownSnapshots;
            LibraryPictures(c, frames, w, h, &own, &ownSnapshots);
            ASSERT_EQ(ownSnapshots.size(), frames.size());
            for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
                if (format == RECORDING_FORMAT_TOVRA && c.recCodec == REC_VIDEO_MPEG4)
                    continue;  // the 176-byte layout carries no MPEG-4
                for (bool steps : {false, true}) {
                    SCOPED_TRACE(std::string(c.file) + (format == RECORDING_FORMAT_TOVRA ? " 176-byte" : " 300-byte") +
                                 " at " + std::to_string(mode.bitsPerPixel) + " bits" +
                                 (steps ? ", Previous Frame" : ", reverse 1x"));
                    TempDir dir;
                    ClipSpec clip;
                    clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
                    // The length in seconds is the frame count over 10; for example, 20 frames
                    // give 2 seconds.
                    clip.seconds = int(frames.size()) / kPictureFps;
                    clip.fps = kPictureFps;
                    clip.keyInterval = kGroup;
                    clip.codec = c.recCodec;
                    clip.width = w;
                    clip.height = h;
                    clip.video = frames;
                    clip.audio = true;
                    clip.audioPerSecond = kPictureFps;
                    const std::string path = dir.File("1.dat");
                    ASSERT_TRUE(WriteRecording(path, format, MakeClip(clip)));
                    ASSERT_TRUE(ResetRenderSlotsForTest());
                    auto loader = MakeLoader(format);
                    ASSERT_TRUE(loader->Open(path));
                    loader->ReserveFrameData();  // from the end, as the panel opens a recording for reverse
                    // Takes a snapshot at every draw. Each one can then be compared with the
                    // library's snapshot of that frame.
                    SnapshotPerDrawApi api;
                    FakeVideoWindow window(w, h);
                    CLumivo engine(&window, MakeFrameSource(loader.get()), api);
                    // For Previous Frame, the command is given again only once the engine has left
                    // the step-backward state, so each command is a single step. Reverse 1x is set
                    // again every turn. The 2000-turn cap keeps the loop bounded.
                    for (int turn = 0; turn < 2000 && !engine.IsEndOfFile(); ++turn) {
                        if (steps && engine.GetPlayState() != PLAY_STATE_STEP_BACKWARD)
                            engine.SetPlayState(PLAY_STATE_STEP_BACKWARD);
                        else if (!steps)
                            engine.SetPlayState(PLAY_STATE_REVERSE);
                        // The clock moves only 7 per turn. Reverse play decodes a group over
                        // several turns before it draws any of its pictures.
                        clock.Advance(7);
                        engine.ReverseRender();
                        engine.FinishStep();
                    }
                    ASSERT_TRUE(engine.IsEndOfFile());
                    // Exactly one draw per frame: none skipped and none repeated.
                    ASSERT_EQ(api.snapshots.size(), frames.size());
                    // Newest first: snapshot i must match frame n-1-i. With 20 frames, the first
                    // draw is frame 19 and the last is frame 0.
                    for (size_t i = 0; i < frames.size(); ++i)
                        EXPECT_TRUE(api.snapshots[i] == ownSnapshots[frames.size() - 1 - i])
                            << "picture " << frames.size() - 1 - i;
                }
            }
        }
    }
    lumivo::SetTestDisplayMode(nullptr);
    lumivo::SetClock(nullptr);
}
