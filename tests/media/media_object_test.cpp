// The media object: decoder reuse and rebuilds, picture buffers across sizes
// and codecs, redraws, fills, shared renderers and the audio path.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "media/Media.h"
#include "media/AudioDecoder.h"
#include "media/MediaObject.h"
#include "media/VideoRenderer.h"
#include "media_test_fakes.h"
#include "platform/qt/SoftDraw.h"
#include "support/FakeVideoWindow.h"
#include "support/TestData.h"

using namespace mediatest;
using testsupport::FakeVideoWindow;

namespace {

// Decoding with this value makes no decoder and fails with MEDIA_ERR_VIDEO_DECODER.
constexpr int kOtherFakeCodec = 0x8000;  // no decoder

// Each test gets one object on a 160x120 window, with draw-from-memory on and a display rectangle
// covering the whole window. obj_ gives the test direct access to the object's fields.
class MediaObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetRenderSlotsForTest());
        lumivo::DisplayMode mode = lumivo::DisplayModeRgb32();
        lumivo::SetTestDisplayMode(&mode);
        // Reset so each test counts decoders from zero.
        g_fakeDecodersMade = 0;
        h_ = MediaCreate(&wnd_, &wnd_);
        ASSERT_NE(h_, 0u);
        obj_ = MediaObjectForHandle(h_);
        MediaSetDrawFromMemory(h_, 1);
        MediaSetDisplayRect(h_, RECT{0, 0, 160, 120});
    }
    void TearDown() override {
        // Dropped first, so the fixture holds no reference to the object when the handle is
        // destroyed.
        obj_.reset();
        MediaDestroy(h_);
        lumivo::SetTestDisplayMode(nullptr);
    }
    // Decodes a key frame; the status, with the picture in pic_ / size_.
    int Decode(const std::vector<BYTE>& frame, int w, int h, int codec = kFakeCodec, int type = 1, int index = 0) {
        // Cleared so a decode that gives no picture leaves pic_ empty for the checks.
        pic_.clear();
        BYTE* pic = nullptr;
        int size = 0;
        // The frame's whole length is passed. The result is read from the last error, not from the
        // return value.
        MediaDecodeVideo(h_, frame.data(), int(frame.size()), w, h, type, codec, index, &pic, &size);
        if (pic) {
            // The picture is copied out, so it outlives the library's block, which is freed at
            // once.
            pic_.assign(pic, pic + size);
            MediaFreeBuffer(pic);
        }
        return MediaGetLastError();
    }
    // Draws the last picture Decode kept, at the size and codec given.
    int Draw(int w, int h, int codec = kFakeCodec) {
        return MediaDrawDecodedVideo(h_, pic_.data(), int(pic_.size()), w, h, codec);
    }

    FakeCodecScope codec_;
    FakeAudioScope audio_;
    // The window matches the display rectangle, so shown pictures are 160x120.
    FakeVideoWindow wnd_{160, 120};
    HMEDIA h_ = 0;
    std::shared_ptr<CMedia> obj_;
    std::vector<BYTE> pic_;
};

TEST_F(MediaObjectTest, DecoderIsReusedAndRebuiltOnCodecOrSizeChange) {
    ASSERT_EQ(Decode(FakeFrame(0x111111), 32, 16), MEDIA_OK);
    // One decoder is made for the first key frame.
    EXPECT_EQ(g_fakeDecodersMade.load(), 1);
    CVideoDecoder* first = obj_->m_pVideoDecoder;
    EXPECT_EQ(first->GetWidth(), 32);
    // SetUp chose a 32-bit display mode, so the decoder writes BGRA.
    EXPECT_EQ(first->GetPixelFormat(), PIXFMT_BGRA);

    // An inter frame at index 1 follows the key frame at index 0.
    ASSERT_EQ(Decode(FakeFrame(0x222222), 32, 16, kFakeCodec, 2, 1), MEDIA_OK);
    EXPECT_EQ(g_fakeDecodersMade.load(), 1) << "same codec and size: kept";
    EXPECT_EQ(obj_->m_pVideoDecoder, first);

    ASSERT_EQ(Decode(FakeFrame(0x333333), 64, 48), MEDIA_OK);
    EXPECT_EQ(g_fakeDecodersMade.load(), 2) << "new size: rebuilt";
    // 64 x 48 x 4 = 12288 bytes, for both the frame buffer and the last frame.
    EXPECT_EQ(obj_->m_nFrameBufferSize, size_t(64 * 48 * 4));
    EXPECT_EQ(obj_->m_nLastFrameSize, size_t(64 * 48 * 4));
    EXPECT_EQ(pic_.size(), size_t(64 * 48 * 4));
    EXPECT_EQ(g_fakeDecodersLive.load(), 1) << "the old decoder is gone";

    // The unknown codec destroys the old decoder and makes none, so no decoder is alive
    // afterwards.
    EXPECT_EQ(Decode(FakeFrame(0x333333), 64, 48, kOtherFakeCodec), MEDIA_ERR_VIDEO_DECODER);
    EXPECT_EQ(obj_->m_pVideoDecoder, nullptr) << "an unknown codec leaves no decoder";
    EXPECT_EQ(g_fakeDecodersLive.load(), 0);
}

// Small picture, unknown codec, large picture: the buffers follow the size
// whatever the decoder went through in between.
TEST_F(MediaObjectTest, BuffersFollowThePictureSizeAcrossCodecs) {
    // Steps that fail are skipped in the checks; the next good step must still size the buffers
    // correctly, both growing (16x16 to 640x480) and shrinking (640x480 to 8x8).
    struct Step {
        int codec, w, h, status;
    };
    const Step steps[] = {
        {kFakeCodec, 16, 16, MEDIA_OK},         {kOtherFakeCodec, 640, 480, MEDIA_ERR_VIDEO_DECODER},
        {kFakeCodec, 640, 480, MEDIA_OK},       {kFakeCodec, 8, 8, MEDIA_OK},
        {kOtherFakeCodec, 16, 16, MEDIA_ERR_VIDEO_DECODER}, {kFakeCodec, 1280, 720, MEDIA_OK},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_EQ(Decode(FakeFrame(0x0A0B0C), s.w, s.h, s.codec), s.status);
        if (s.status != MEDIA_OK) continue;
        // For 1280x720 this gives 3,686,400 bytes.
        const size_t bytes = size_t(s.w) * s.h * 4;
        EXPECT_EQ(obj_->m_nFrameBufferSize, bytes);
        EXPECT_EQ(obj_->m_nLastFrameSize, bytes);
        ASSERT_EQ(pic_.size(), bytes);
        // For colour 0x0A0B0C, the last BGRA pixel starts at bytes - 4 with blue 0x0C, and red
        // 0x0A is at bytes - 2.
        EXPECT_EQ(pic_[bytes - 4], 0x0C);
        EXPECT_EQ(pic_[bytes - 2], 0x0A);
    }
}

TEST_F(MediaObjectTest, AFailedDecodeFreesTheBufferAndKeepsTheIndex) {
    ASSERT_EQ(Decode(FakeFrame(0x010203), 16, 8), MEDIA_OK);
    ASSERT_EQ(Decode(FakeFrame(0x010203), 16, 8, kFakeCodec, 2, 1), MEDIA_OK);
    // A bad frame at index 2 after a good index 1.
    EXPECT_EQ(Decode(BadFrame(), 16, 8, kFakeCodec, 2, 2), MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(obj_->m_pFrameBuffer, nullptr);
    // The failure does not advance the index, so index 2 is accepted again below.
    EXPECT_EQ(obj_->m_nLastFrameIndex, 1);
    EXPECT_NE(obj_->m_pLastFrame, nullptr) << "the last good picture is kept";
    EXPECT_NE(obj_->m_pVideoDecoder, nullptr) << "a failed frame keeps the decoder";
    // The same index now decodes and a frame buffer is allocated again.
    EXPECT_EQ(Decode(FakeFrame(0x010203), 16, 8, kFakeCodec, 2, 2), MEDIA_OK);
    EXPECT_NE(obj_->m_pFrameBuffer, nullptr);
    EXPECT_EQ(obj_->m_nLastFrameIndex, 2);
}

TEST_F(MediaObjectTest, DrawRefusesABadSizeBeforeTouchingTheDecoder) {
    std::vector<BYTE> pixels(64, 0);
    EXPECT_EQ(MediaDrawDecodedVideo(h_, pixels.data(), 64, 0, 4, kFakeCodec), MEDIA_ERR_INVALID_SIZE);
    EXPECT_EQ(MediaDrawDecodedVideo(h_, pixels.data(), 64, 4, kMaxPictureSide + 1, kFakeCodec), MEDIA_ERR_INVALID_SIZE);
    // Both sizes are refused before any decoder is made.
    EXPECT_EQ(g_fakeDecodersMade.load(), 0);
    // A buffer shorter than the picture is refused by the copy.
    EXPECT_EQ(MediaDrawDecodedVideo(h_, pixels.data(), 64, 8, 8, kFakeCodec), MEDIA_ERR_VIDEO_DRAW);
}

// A redraw shows the last drawn picture, not a newer decoded one.
TEST_F(MediaObjectTest, RedrawAfterPauseShowsTheLastDrawnPicture) {
    // This picture is the one drawn.
    ASSERT_EQ(Decode(FakeFrame(0xAA0000), 32, 24), MEDIA_OK);
    ASSERT_EQ(Draw(32, 24), MEDIA_OK);
    ASSERT_EQ(Decode(FakeFrame(0x00BB00), 32, 24, kFakeCodec, 2, 1), MEDIA_OK);  // decoded ahead, not drawn
    const int presents = wnd_.PresentCount();

    // The redraw presents once more, using the drawn picture, not the newer decoded one.
    MediaShowLastVideo(h_);
    EXPECT_EQ(wnd_.PresentCount(), presents + 1);
    auto shown = wnd_.LastPicture();
    ASSERT_EQ(shown.width, 160);
    // The centre of the 160x120 window shows the red picture that was drawn, not the green one.
    EXPECT_EQ(shown.At(80, 60), 0xAA0000u);

    // With a text line added while paused, the redraw shows it over the picture.
    MediaAddOsdText(h_, "HHHHHHHH", 7, 1);
    MediaShowLastVideo(h_);
    shown = wnd_.LastPicture();
    bool text = false;
    // Scans rows 7 to 26 and columns 7 to 99 for any pixel that is not the picture's colour.
    for (int y = 7; y < 27; ++y)
        for (int x = 7; x < 100; ++x) text |= shown.At(x, y) != 0xAA0000u;
    EXPECT_TRUE(text);
    // Far from the text, the picture is unchanged.
    EXPECT_EQ(shown.At(150, 100), 0xAA0000u);
}

TEST_F(MediaObjectTest, RedrawBeforeAnyPictureIsGreyAndAfterAFillLeavesTheFill) {
    MediaShowLastVideo(h_);
    auto shown = wnd_.LastPicture();
    ASSERT_EQ(shown.width, 160);
    // Before any picture, a redraw fills the whole window with the grey 0x1F1F1F, corner to
    // corner.
    EXPECT_EQ(shown.At(0, 0), 0x1F1F1Fu);
    EXPECT_EQ(shown.At(159, 119), 0x1F1F1Fu);

    ASSERT_EQ(Decode(FakeFrame(0x123456), 32, 24), MEDIA_OK);
    ASSERT_EQ(Draw(32, 24), MEDIA_OK);
    MediaFillVideo(h_, 0x0000FF);
    EXPECT_EQ(wnd_.LastPicture().At(10, 10), 0x0000FFu);
    // The fill clears the remembered picture width and byte count.
    EXPECT_EQ(obj_->m_nWidth, 0);
    EXPECT_EQ(obj_->m_nFrameBytes, 0);
    const int presents = wnd_.PresentCount();
    MediaShowLastVideo(h_);
    // With no remembered picture after the fill, the redraw presents nothing.
    EXPECT_EQ(wnd_.PresentCount(), presents) << "the filled area is left alone";

    // A new key frame at index 0 starts the sequence again, and drawing it replaces the fill.
    ASSERT_EQ(Decode(FakeFrame(0x123456), 32, 24), MEDIA_OK);
    ASSERT_EQ(Draw(32, 24), MEDIA_OK);
    EXPECT_EQ(wnd_.LastPicture().At(10, 10), 0x123456u);
}

TEST_F(MediaObjectTest, ADisplayFormatChangeRebuildsTheDecoder) {
    ASSERT_EQ(Decode(FakeFrame(0xFF0000), 16, 16), MEDIA_OK);
    ASSERT_EQ(Draw(16, 16), MEDIA_OK);
    const lumivo::DisplayMode m565 = lumivo::DisplayModeRgb565();
    // A change to 16-bit 5-6-5 while a decoder built for 32 bits exists.
    lumivo::SetTestDisplayMode(&m565);
    // The picture that meets the change is lost; the primary is made again in the new format.
    EXPECT_EQ(Draw(16, 16), MEDIA_ERR_VIDEO_DRAW);
    // The renderer follows the new format at once.
    EXPECT_EQ(obj_->m_pVideoRenderer->GetPixelFormat(), PIXFMT_R565);

    // A key frame rebuilds the decoder in the new format, making the second decoder.
    ASSERT_EQ(Decode(FakeFrame(0xFF0000), 16, 16), MEDIA_OK);
    EXPECT_EQ(g_fakeDecodersMade.load(), 2);
    EXPECT_EQ(obj_->m_pVideoDecoder->GetPixelFormat(), PIXFMT_R565);
    // 16 x 16 pixels at 2 bytes each gives 512 bytes.
    EXPECT_EQ(pic_.size(), size_t(16 * 16 * 2));
    // The first pixel, read as a little-endian 16-bit value, is full red in 5-6-5: the top five
    // bits are set.
    EXPECT_EQ(pic_[0] | pic_[1] << 8, 0xF800);
    ASSERT_EQ(Draw(16, 16), MEDIA_OK);
    // The window still shows the colour as 32-bit 0xFF0000.
    EXPECT_EQ(wnd_.LastPicture().At(5, 5), 0xFF0000u);
}

// Without draw-from-memory the decoder writes into the decode surface and
// the draw only scales and shows it.
TEST_F(MediaObjectTest, DirectDecodingIntoTheDecodeSurface) {
    MediaSetDrawFromMemory(h_, 0);
    // This pointer is only compared, to show the decode wrote nothing to it.
    BYTE* pic = reinterpret_cast<BYTE*>(uintptr_t(0x99));
    int size = -1;
    const auto frame = FakeFrame(0x00FFFF);
    ASSERT_EQ(MediaDecodeVideo(h_, frame.data(), 4, 24, 12, 1, kFakeCodec, 0, &pic, &size), 1);
    ASSERT_EQ(MediaGetLastError(), MEDIA_OK);
    EXPECT_EQ(pic, reinterpret_cast<BYTE*>(uintptr_t(0x99))) << "no picture is handed out";
    EXPECT_EQ(size, -1);
    // The draw needs no data, because the picture is already in the decode surface.
    EXPECT_EQ(MediaDrawDecodedVideo(h_, nullptr, 0, 24, 12, kFakeCodec), MEDIA_OK);
    EXPECT_EQ(wnd_.LastPicture().At(100, 100), 0x00FFFFu);
}

TEST_F(MediaObjectTest, ObjectsOfOneMainWindowShareTheirRenderer) {
    // SetUp's object made the one renderer.
    EXPECT_EQ(RendererListSize(), 1u);
    // Same windows as SetUp's object, so it shares that renderer.
    HMEDIA second = MediaCreate(&wnd_, &wnd_);
    FakeVideoWindow other;
    // Different windows add a second renderer.
    HMEDIA third = MediaCreate(&other, &other);
    EXPECT_EQ(RendererListSize(), 2u);
    EXPECT_EQ(MediaObjectForHandle(second)->m_pVideoRenderer, obj_->m_pVideoRenderer);
    EXPECT_EQ(obj_->m_pVideoRenderer->m_nRefCount, 2);
    MediaDestroy(second);
    // The shared renderer only loses one reference, so the list keeps both renderers.
    EXPECT_EQ(RendererListSize(), 2u);
    EXPECT_EQ(obj_->m_pVideoRenderer->m_nRefCount, 1);
    MediaDestroy(third);
    // The last user of the second renderer is gone, so that renderer leaves the list.
    EXPECT_EQ(RendererListSize(), 1u);
}

TEST_F(MediaObjectTest, AudioCodecChangesReopenTheOutput) {
    const std::vector<BYTE> packet(160, 0x7F);
    struct Step {
        int codec;
        int status;
        std::vector<std::string> calls;
    };
    // "write" stands for a write of any size: the sample counts are the decoders' business.
    const Step steps[] = {
        {AUDIO_CODEC_G711_CAM, MEDIA_OK, {"stop", "open 1 8000 16", "write 320"}},
        {AUDIO_CODEC_G711_CAM, MEDIA_OK, {"write 320"}},
        {AUDIO_CODEC_G726_KESH, MEDIA_OK, {"stop", "open 1 8000 16", "write"}},
        {AUDIO_CODEC_G711, MEDIA_OK, {"stop", "open 1 8192 16", "write"}},
        {0x1000000, MEDIA_ERR_SEQUENCE, {"stop", "stop"}},
        {0x1000000, MEDIA_ERR_SEQUENCE, {"stop", "stop"}},  // every packet retries
        {AUDIO_CODEC_RAW, MEDIA_OK, {"stop", "open 1 16000 16", "write 160"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.codec);
        EXPECT_EQ(MediaDecodeAudio(h_, packet.data(), int(packet.size()), s.codec), s.status);
        // The calls this step's packet made.
        std::vector<std::string> calls = g_audioLog.Take();
        // Only where the expected entry is a bare "write" is the logged "write N" cut down, so its
        // size is not compared.
        for (size_t i = 0; i < calls.size() && i < s.calls.size(); ++i)
            if (s.calls[i] == "write" && calls[i].rfind("write ", 0) == 0) calls[i] = "write";
        EXPECT_EQ(calls, s.calls);
    }
    // After the raw codec the decoder's mode is 1.
    EXPECT_EQ(obj_->m_pAudioDecoder->GetMode(), 1);
    MediaDecodeAudio(h_, packet.data(), int(packet.size()), AUDIO_CODEC_G726_KESH);
    EXPECT_EQ(obj_->m_pAudioDecoder->GetMode(), 16) << "switched to mode 16 before each packet";
}

TEST_F(MediaObjectTest, AudioFailures) {
    const std::vector<BYTE> packet(160, 0x7F);
    // With opening made to fail, the packet returns MEDIA_ERR_SEQUENCE and the object keeps no
    // audio decoder.
    g_audioLog.failOpen = true;
    EXPECT_EQ(MediaDecodeAudio(h_, packet.data(), 160, AUDIO_CODEC_G711_CAM), MEDIA_ERR_SEQUENCE);
    EXPECT_EQ(obj_->m_pAudioDecoder, nullptr);
    g_audioLog.failOpen = false;
    // A length whose decoded size would not fit is refused before anything is read.
    EXPECT_EQ(MediaDecodeAudio(h_, packet.data(), INT_MAX / 12 + 1, AUDIO_CODEC_G711_CAM), MEDIA_ERR_INVALID_SIZE);
    // After the refused length, a normal packet decodes again.
    EXPECT_EQ(MediaDecodeAudio(h_, packet.data(), 160, AUDIO_CODEC_G711_CAM), MEDIA_OK);
}

TEST(MediaObjectAudio, WithoutAnAudioRenderer) {
    ASSERT_TRUE(ResetRenderSlotsForTest());
    // Every object made from here on gets no audio renderer, until the override is cleared below.
    SetAudioRendererOverride([](HWND) -> CAudioRenderer* { return nullptr; });
    FakeVideoWindow wnd;
    HMEDIA h = MediaCreate(&wnd, &wnd);
    ASSERT_NE(h, 0u);
    MediaSetVolume(h, 40);
    // Setting the volume records MEDIA_ERR_NO_AUDIO_RENDERER, and reading it gives 0.
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_NO_AUDIO_RENDERER);
    EXPECT_EQ(MediaGetVolume(h), 0);
    const BYTE packet[4] = {1, 2, 3, 4};
    // A decode with no renderer returns MEDIA_ERR_AUDIO_RENDERER, not a decode error.
    EXPECT_EQ(MediaDecodeAudio(h, packet, 4, AUDIO_CODEC_G711_CAM), MEDIA_ERR_AUDIO_RENDERER);
    MediaDestroy(h);
    // Cleared so later tests get the normal renderer.
    SetAudioRendererOverride(nullptr);
}

// Real streams of each codec the player uses, through the whole path.
TEST_F(MediaObjectTest, RecordedStreamsAreDecodedAndShown) {
    struct Case {
        const char* file;
        int codec;
        std::vector<std::vector<uint8_t>> (*split)(const std::vector<uint8_t>&);
        bool keyFramesOnly;  // the decoder's own tests cover its other pictures
    };
    const Case cases[] = {
        {"mjpeg_176x144.mjpeg", VIDEO_CODEC_MJPEG, testsupport::SplitJpegFrames, false},
        {"h264_176x144.h264", VIDEO_CODEC_H264, testsupport::SplitH264AccessUnits, false},
        {"mpeg4_176x144.m4v", VIDEO_CODEC_MPEG4, testsupport::SplitMpeg4Vops, true},
        {"mpeg4_p_mpegq_176x144.m4v", VIDEO_CODEC_MPEG4_PENTA, testsupport::SplitMpeg4Vops, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto frames = c.split(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + c.file));
        // Six frames, so the cycle of five indices wraps once.
        ASSERT_GE(frames.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            // Frames 0 to 5 get indices 0, 1, 2, 3, 4, 0, so frame 5 is sent as a new key frame.
            const int index = i % 5;  // a key frame every 5
            if (c.keyFramesOnly && index != 0) continue;
            // Type 1 for index 0 and type 2 otherwise; the index follows the previous one, as the
            // sequence check requires.
            ASSERT_EQ(Decode(frames[size_t(i)], 176, 144, c.codec, index == 0 ? 1 : 2, index), MEDIA_OK) << i;
            EXPECT_EQ(pic_.size(), size_t(176 * 144 * 4));
            ASSERT_EQ(Draw(176, 144, c.codec), MEDIA_OK);
        }
        const auto shown = wnd_.LastPicture();
        // The 176x144 picture is shown at the 160x120 display rectangle.
        EXPECT_EQ(shown.width, 160);
        // Not a flat picture: the streams have content.
        uint32_t changes = 0, last = shown.At(0, 0);
        // Counts the changes of colour from one pixel to the next in pixel order.
        for (uint32_t p : shown.pixels)
            if (p != last) ++changes, last = p;
        EXPECT_GT(changes, 100u);
    }
}

// Decoding into the caller's buffer gives the same pictures, byte for byte,
// as the library's own blocks, with one buffer of the caller's used again for
// every picture and the object's picture buffers left alone.
TEST(MediaDecodeInto, GivesTheLibrarysPicturesInTheCallersBuffer) {
    struct Case {
        const char* file;
        int codec;
        std::vector<std::vector<uint8_t>> (*split)(const std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"mjpeg_176x144.mjpeg", VIDEO_CODEC_MJPEG, testsupport::SplitJpegFrames},
        {"h264_176x144.h264", VIDEO_CODEC_H264, testsupport::SplitH264AccessUnits},
        {"mpeg4_176x144.m4v", VIDEO_CODEC_MPEG4, testsupport::SplitMpeg4Vops},
        {"mpeg4_p_mpegq_176x144.m4v", VIDEO_CODEC_MPEG4_PENTA, testsupport::SplitMpeg4Vops},
    };
    // 176 x 144 pictures, 10 frames of each stream.
    constexpr int kW = 176, kH = 144, kFrames = 10;
    using Pictures = std::vector<std::vector<BYTE>>;
    // Only the audio scope is held here; the video codec values are those of the recorded streams.
    FakeAudioScope audio;
    // Frame 0 as the key frame, the rest in sequence after it, on a fresh object.
    auto decodeAll = [&](const Case& c, const std::vector<std::vector<uint8_t>>& frames, bool into) {
        Pictures pictures;
        FakeVideoWindow wnd{160, 120};
        // Each pass starts from reset slots, so the two passes of a case run on equal fresh
        // objects.
        EXPECT_TRUE(ResetRenderSlotsForTest());
        const HMEDIA h = MediaCreate(&wnd, &wnd);
        MediaSetDrawFromMemory(h, 1);
        // 176 x 144 x 4 = 101376 bytes, filled with 0xEE once and reused for every picture of the
        // pass.
        std::vector<BYTE> buffer(size_t(kW) * kH * 4, 0xEE);
        for (int i = 0; i < kFrames; ++i) {
            const auto& f = frames[size_t(i)];
            // Frame i is sent with index i, so every inter frame is in sequence.
            const int type = i == 0 ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER;
            int size = 0;
            BYTE* pic = nullptr;
            const int r = into ? MediaDecodeVideoInto(h, f.data(), int(f.size()), kW, kH, type, c.codec, i,
                                                      buffer.data(), int(buffer.size()), &size)
                               : MediaDecodeVideo(h, f.data(), int(f.size()), kW, kH, type, c.codec, i, &pic, &size);
            EXPECT_EQ(r, 1);
            EXPECT_EQ(MediaGetLastError(), MEDIA_OK) << (into ? "into, " : "") << "picture " << i;
            const BYTE* from = into ? buffer.data() : pic;
            // Copies size bytes from the caller's buffer or from the library's block; with no
            // block, the copy is empty.
            pictures.emplace_back(from, from + (from ? size : 0));
            MediaFreeBuffer(pic);
        }
        if (into) {
            // Decoding into the caller's buffer left the object with no frame buffer and no last
            // frame.
            EXPECT_EQ(MediaObjectForHandle(h)->m_pFrameBuffer, nullptr);
            EXPECT_EQ(MediaObjectForHandle(h)->m_pLastFrame, nullptr);
        }
        MediaDestroy(h);
        return pictures;
    };
    // Both passes run at 32-bit and at 16-bit 5-6-5 display modes.
    for (lumivo::DisplayMode mode : {lumivo::DisplayModeRgb32(), lumivo::DisplayModeRgb565()}) {
        lumivo::SetTestDisplayMode(&mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(mode.bitsPerPixel) + " bits");
            const auto frames = c.split(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + c.file));
            ASSERT_GE(frames.size(), size_t(kFrames));
            const Pictures own = decodeAll(c, frames, false);
            const Pictures into = decodeAll(c, frames, true);
            ASSERT_EQ(own.size(), size_t(kFrames));
            ASSERT_EQ(into.size(), size_t(kFrames));
            for (int i = 0; i < kFrames; ++i) {
                // At least 176 x 144 x 2 = 50688 bytes, the size at 16 bits a pixel.
                EXPECT_GE(own[size_t(i)].size(), size_t(kW * kH * 2)) << i;
                // The two paths must give byte-equal pictures.
                EXPECT_TRUE(into[size_t(i)] == own[size_t(i)]) << "picture " << i;
            }
        }
    }
    lumivo::SetTestDisplayMode(nullptr);
}

}  // namespace
