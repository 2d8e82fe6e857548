// Decoding into the caller's buffer: a buffer that cannot take the whole
// picture gets an error and not one byte past its end, whatever the codec
// and display format.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/Media.h"
#include "media/MediaObject.h"
#include "media_test_fakes.h"
#include "platform/qt/SoftDraw.h"
#include "support/FakeVideoWindow.h"
#include "support/TestData.h"

using namespace mediatest;

namespace {

// Decoders that get the buffer's size wrong: one writes only what fits but
// reports the whole picture, one writes the whole picture whatever fits.
template <bool kWritesWhole>
class CarelessDecoder : public FakeVideoDecoder {
public:
    // Ignores the input and fills the output as if a picture of width x height had been decoded in
    // the decoder's pixel format.
    int Decode(const BYTE*, int, int width, int height, int, int, BYTE* out, int* pOutLen,
               size_t outCapacity) override {
        // The picture's size is the row bytes for the format times the height.
        const size_t picture = size_t(RowBytesForFormat(m_nPixelFormat, width)) * size_t(height);
        // The cutting decoder stops at the capacity, while the overrunning one writes all of the
        // picture.
        const size_t n = kWritesWhole ? picture : std::min(picture, outCapacity);
        std::fill(out, out + n, BYTE(0x42));
        *pOutLen = int(picture);
        return MEDIA_OK;
    }
};

CVideoDecoder* MakeCuttingDecoder() { return new CarelessDecoder<false>; }
CVideoDecoder* MakeOverrunningDecoder() { return new CarelessDecoder<true>; }

// Any input gives one fake frame, so the fake cases need no data file.
std::vector<std::vector<uint8_t>> OneFakeFrame(const std::vector<uint8_t>&) { return {FakeFrame(0x123456)}; }

TEST(MediaDecodeInto, ABufferSmallerThanThePictureGetsAnErrorAndNothingPastIt) {
    struct Case {
        const char* file;
        int codec;
        std::vector<std::vector<uint8_t>> (*split)(const std::vector<uint8_t>&);
        // Left null for the real codecs, so the override for kFakeCodec is cleared and real
        // decoding is used.
        CVideoDecoder* (*fake)() = nullptr;
    };
    const Case cases[] = {
        {"mjpeg_176x144.mjpeg", VIDEO_CODEC_MJPEG, testsupport::SplitJpegFrames},
        {"h264_176x144.h264", VIDEO_CODEC_H264, testsupport::SplitH264AccessUnits},
        {"mpeg4_176x144.m4v", VIDEO_CODEC_MPEG4, testsupport::SplitMpeg4Vops},
        {"mpeg4_p_mpegq_176x144.m4v", VIDEO_CODEC_MPEG4_PENTA, testsupport::SplitMpeg4Vops},
        {"a decoder that cuts the picture to the buffer", kFakeCodec, OneFakeFrame, MakeCuttingDecoder},
        {"a decoder that writes the whole picture", kFakeCodec, OneFakeFrame, MakeOverrunningDecoder},
    };
    constexpr int kW = 176, kH = 144;
    constexpr BYTE kGuard = 0xEE;
    FakeAudioScope audio;
    for (lumivo::DisplayMode mode : {lumivo::DisplayModeRgb32(), lumivo::DisplayModeRgb565()}) {
        lumivo::SetTestDisplayMode(&mode);
        // At 32 bits this is 176 * 144 * 4 = 101376 bytes, and at 16 bits it is half that.
        const int picture = kW * kH * mode.bitsPerPixel / 8;
        for (const Case& c : cases) {
            SetVideoDecoderOverride(kFakeCodec, c.fake);
            const auto frames =
                c.split(c.fake ? std::vector<uint8_t>() : testsupport::ReadFileBytes(testsupport::DataDir() + "/" + c.file));
            ASSERT_FALSE(frames.empty());
            // Capacities from one byte short of the picture down to a single byte.
            for (int capacity : {picture - 1, picture / 2, 1}) {
                SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(mode.bitsPerPixel) + " bits into " +
                             std::to_string(capacity) + " bytes");
                testsupport::FakeVideoWindow wnd{160, 120};
                ASSERT_TRUE(ResetRenderSlotsForTest());
                const HMEDIA h = MediaCreate(&wnd, &wnd);
                MediaSetDrawFromMemory(h, 1);
                // The buffer is sized for a 32-bit picture whatever the mode; bytes past the
                // capacity must keep kGuard.
                std::vector<BYTE> buffer(size_t(kW) * kH * 4, kGuard);
                // A sentinel that a failing decode must leave unchanged.
                int size = -7;
                // The call returns 1 on both runs, so the failure shows only through
                // MediaGetLastError and the unchanged size.
                EXPECT_EQ(MediaDecodeVideoInto(h, frames[0].data(), int(frames[0].size()), kW, kH, MEDIA_FRAME_KEY,
                                               c.codec, 0, buffer.data(), capacity, &size),
                          1);
                EXPECT_NE(MediaGetLastError(), MEDIA_OK);
                EXPECT_EQ(size, -7);
                size_t written = 0;
                // Counts every byte from the capacity to the end that no longer holds the guard.
                for (size_t i = size_t(capacity); i < buffer.size(); ++i) written += buffer[i] != kGuard;
                EXPECT_EQ(written, 0u);
                // The whole buffer takes the same frame.
                EXPECT_EQ(MediaDecodeVideoInto(h, frames[0].data(), int(frames[0].size()), kW, kH, MEDIA_FRAME_KEY,
                                               c.codec, 0, buffer.data(), picture, &size),
                          1);
                EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
                // With the full capacity, the reported size is exactly the picture's bytes for the
                // mode.
                EXPECT_EQ(size, picture);
                MediaDestroy(h);
            }
        }
    }
    // Clears the decoder override and the test display mode, so later tests run with the real
    // codecs and display.
    SetVideoDecoderOverride(0, nullptr);
    lumivo::SetTestDisplayMode(nullptr);
}

}  // namespace
