// The handle interface: argument and state errors of every operation, the
// last-error value each call leaves, and one picture end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/Media.h"
#include "media/MediaObject.h"
#include "media/VideoRenderer.h"
#include "media_test_fakes.h"
#include "platform/qt/SoftDraw.h"
#include "support/FakeVideoWindow.h"

using namespace mediatest;
using testsupport::FakeVideoWindow;

namespace {

// A sentinel last error: MediaUninitialize without MediaInitialize records 0x1001.
void SetSentinel() {
    // Leaves MEDIA_ERR_NOT_INITIALIZED as the last error. Tests call this just before an
    // operation, so a call that records nothing can be told apart from one that records MEDIA_OK.
    MediaUninitialize();
    ASSERT_EQ(MediaGetLastError(), MEDIA_ERR_NOT_INITIALIZED);
}

// Each test starts with reset render slots and a 32-bit RGB display mode. Every handle made
// through Create is destroyed in TearDown. The codec and audio scopes are members, so they live
// from before SetUp until after TearDown.
class MediaApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Slots are handed out in order and never given back, so without this reset the slot
        // numbers checked later (1 and 2) and the count of creations before refusal would depend
        // on earlier tests.
        ASSERT_TRUE(ResetRenderSlotsForTest());
        lumivo::DisplayMode mode = lumivo::DisplayModeRgb32();
        // The mode is passed by address and undone in TearDown by passing nullptr.
        lumivo::SetTestDisplayMode(&mode);
    }
    void TearDown() override {
        // Handles a test already destroyed, and 0 from a failed creation, are destroyed again
        // here; the unknown-handle test shows that MediaDestroy ignores both.
        for (HMEDIA h : handles_) MediaDestroy(h);
        lumivo::SetTestDisplayMode(nullptr);
    }
    // The handle is recorded even when creation fails and returns 0.
    HMEDIA Create(FakeVideoWindow* wnd) {
        HMEDIA h = MediaCreate(wnd, wnd);
        handles_.push_back(h);
        return h;
    }
    std::vector<HMEDIA> handles_;
    FakeCodecScope codec_;
    FakeAudioScope audio_;
};

// Two MediaInitialize calls need two MediaUninitialize calls before objects are torn down, and a
// third reports not initialised.
TEST_F(MediaApiTest, InitialisationIsCountedAndTheLastUninitializeDestroysObjects) {
    SetSentinel();
    MediaInitialize();
    MediaInitialize();
    FakeVideoWindow wnd;
    HMEDIA h = Create(&wnd);
    ASSERT_NE(h, 0u);

    MediaUninitialize();
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    // After the first of the two calls the count is still one, so the object is still found.
    EXPECT_NE(MediaObjectForHandle(h), nullptr) << "the first of two only counts down";

    // On handle 0 this records MEDIA_ERR_INVALID_HANDLE, so the MEDIA_OK checked next must come
    // from the second MediaUninitialize and is not left over from the first.
    MediaFillVideo(0, 0);  // any other status in between
    MediaUninitialize();
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    EXPECT_EQ(MediaObjectForHandle(h), nullptr) << "the last one destroys what is left";
    // The last object held the only renderer, so tearing it down empties the renderer list.
    EXPECT_EQ(RendererListSize(), 0u);

    MediaUninitialize();
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_NOT_INITIALIZED);
    // The handle was destroyed by the last MediaUninitialize, so it is now unknown. It is still in
    // handles_, and destroying it again in TearDown does nothing.
    MediaFillVideo(h, 0);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_INVALID_HANDLE);

    // A later initialisation starts again from zero.
    MediaInitialize();
    // One MediaInitialize and one MediaUninitialize bring the count back to zero without an error,
    // so the earlier extra call did not leave the count below zero.
    MediaUninitialize();
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
}

// A null main window is accepted, but a null video window makes MediaCreate return 0 with
// MEDIA_ERR_INVALID_PARAM.
TEST_F(MediaApiTest, CreateNeedsAVideoWindowAndAnyMainWindow) {
    EXPECT_EQ(MediaCreate(nullptr, nullptr), 0u);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_INVALID_PARAM);

    FakeVideoWindow wnd;
    HMEDIA a = MediaCreate(&wnd, nullptr);
    handles_.push_back(a);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    HMEDIA b = Create(&wnd);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    // After the reset in SetUp, slots are numbered from 1 in the order of creation, whatever main
    // window was given.
    EXPECT_EQ(MediaObjectForHandle(a)->m_nSlot, 1);
    EXPECT_EQ(MediaObjectForHandle(b)->m_nSlot, 2);
}

// The loop creates kRenderSlots - 1 objects. For example, with kRenderSlots of 4, slots 1 to 3 are
// used and the fourth creation is refused, even though every earlier object was destroyed.
TEST_F(MediaApiTest, CreationPastTheLastRenderSlotIsRefused) {
    FakeVideoWindow wnd;
    for (int slot = 1; slot < kRenderSlots; ++slot) {
        HMEDIA h = MediaCreate(&wnd, &wnd);
        ASSERT_NE(h, 0u) << "slot " << slot;
        // Because the slot stays used, the next MediaCreate takes the following slot and not this
        // one again.
        MediaDestroy(h);  // slots are not handed back
    }
    EXPECT_EQ(MediaCreate(&wnd, &wnd), 0u);
    // Running out of slots reports MEDIA_ERR_CREATE_FAILED, not an invalid parameter.
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_CREATE_FAILED);
}

// Every operation on handle 0 and on a destroyed handle.
TEST_F(MediaApiTest, UnknownHandlesAreRefusedWithoutTouchingAnything) {
    // Each operation is tried on handle 0, on a handle that existed and was destroyed, and on one
    // that was never issued. The live object must come through untouched.
    FakeVideoWindow wnd;
    HMEDIA live = Create(&wnd);
    // Created only to get a handle number that was once valid.
    HMEDIA stale = MediaCreate(&wnd, &wnd);
    MediaDestroy(stale);
    MediaDestroy(stale);  // twice: nothing
    MediaDestroy(0);

    // The frame is never decoded here; it only gives the calls real data, so the handle is the one
    // thing they can refuse.
    const std::vector<BYTE> frame = FakeFrame(0x102030);
    // This pointer is only compared and never read or written. If a refused call stored anything
    // into an out-parameter, the equality checks below would fail.
    BYTE* const kUntouched = reinterpret_cast<BYTE*>(uintptr_t(0x1234));
    struct Case {
        const char* name;
        std::function<int(HMEDIA)> call;  // result of the call (0 for none)
        int expectedError;                // -1: records nothing
        // DrawDecodedVideo and DecodeAudio return the error code itself; the other cases return 0,
        // a zero id or no value.
        int expectedResult;
    };
    const std::vector<Case> cases = {
        {"DecodeVideo",
         [&](HMEDIA h) {
             BYTE* pic = kUntouched;
             // -7 is no size a call would report, so any write to it shows in the check.
             int size = -7;
             int r = MediaDecodeVideo(h, frame.data(), 4, 8, 8, 1, kFakeCodec, 0, &pic, &size);
             EXPECT_EQ(pic, kUntouched);
             EXPECT_EQ(size, -7);
             return r;
         },
         MEDIA_ERR_INVALID_HANDLE, 0},
        {"DecodeVideoInto",
         [&](HMEDIA h) {
             // A correctly sized 8x8 buffer at 4 bytes a pixel, so a refusal cannot come from the
             // buffer.
             BYTE buffer[8 * 8 * 4] = {};
             int size = -7;
             int r = MediaDecodeVideoInto(h, frame.data(), 4, 8, 8, 1, kFakeCodec, 0, buffer, int(sizeof buffer),
                                          &size);
             EXPECT_EQ(size, -7);
             return r;
         },
         MEDIA_ERR_INVALID_HANDLE, 0},
        {"DrawDecodedVideo", [&](HMEDIA h) { return MediaDrawDecodedVideo(h, frame.data(), 4, 1, 1, kFakeCodec); },
         MEDIA_ERR_INVALID_HANDLE, MEDIA_ERR_INVALID_HANDLE},
        {"ShowLastVideo", [](HMEDIA h) { MediaShowLastVideo(h); return 0; }, MEDIA_ERR_INVALID_HANDLE, 0},
        {"FillVideo", [](HMEDIA h) { MediaFillVideo(h, 0); return 0; }, MEDIA_ERR_INVALID_HANDLE, 0},
        {"SetDisplayRect", [](HMEDIA h) { MediaSetDisplayRect(h, RECT{0, 0, 8, 8}); return 0; },
         MEDIA_ERR_INVALID_HANDLE, 0},
        {"SetDrawFromMemory", [](HMEDIA h) { MediaSetDrawFromMemory(h, 1); return 0; }, MEDIA_ERR_INVALID_HANDLE, 0},
        {"SetDeinterlace", [](HMEDIA h) { MediaSetDeinterlace(h, 1); return 0; }, MEDIA_ERR_INVALID_HANDLE, 0},
        {"SetVolume", [](HMEDIA h) { MediaSetVolume(h, 10); return 0; }, -1, 0},
        {"GetVolume", [](HMEDIA h) { return MediaGetVolume(h); }, -1, 0},
        {"AddOsdText", [](HMEDIA h) { return int(MediaAddOsdText(h, "x", 7, 1)); }, MEDIA_ERR_INVALID_HANDLE, 0},
        {"SetOsdText", [](HMEDIA h) { return int(MediaSetOsdText(h, 1, "x", 1, 7, 7, 500, 20, 0xFFFFFF)); },
         MEDIA_ERR_INVALID_HANDLE, 0},
        {"RemoveOsd", [](HMEDIA h) { MediaRemoveOsd(h, 1); return 0; }, MEDIA_ERR_INVALID_HANDLE, 0},
        {"DecodeAudio", [&](HMEDIA h) { return MediaDecodeAudio(h, frame.data(), 4, AUDIO_CODEC_G711_CAM); },
         MEDIA_ERR_INVALID_HANDLE, MEDIA_ERR_INVALID_HANDLE},
        {"GetSnapshot",
         [&](HMEDIA h) {
             BYTE* bmp = kUntouched;
             int r = MediaGetSnapshot(h, &bmp);
             EXPECT_EQ(bmp, kUntouched);
             return r;
         },
         MEDIA_ERR_INVALID_HANDLE, 0},
    };
    // live + 1000 is a number no MediaCreate in this test has returned.
    for (HMEDIA h : {HMEDIA(0), stale, HMEDIA(live + 1000)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on handle " + std::to_string(h));
            // Each case starts from the sentinel, so a case expecting -1 checks that nothing at
            // all was recorded.
            SetSentinel();
            EXPECT_EQ(c.call(h), c.expectedResult);
            // With -1 the sentinel must remain: SetVolume and GetVolume leave the last error
            // unchanged on an unknown handle.
            EXPECT_EQ(MediaGetLastError(), c.expectedError == -1 ? MEDIA_ERR_NOT_INITIALIZED : c.expectedError);
        }
    }
    // None of the refused calls reached the live object or released it.
    EXPECT_NE(MediaObjectForHandle(live), nullptr) << "the live object is untouched";
}

TEST_F(MediaApiTest, DecodeVideoArgumentsAndTheSequenceRule) {
    FakeVideoWindow wnd;
    HMEDIA h = Create(&wnd);
    // Draw-from-memory makes a decode hand out its picture; without it no picture is returned (see
    // the direct decoding test in the media object tests).
    MediaSetDrawFromMemory(h, 1);
    const std::vector<BYTE> good = FakeFrame(0x808080), bad = BadFrame();
    BYTE* pic = nullptr;
    int size = 0;
    bool into = false;  // through MediaDecodeVideoInto, into buffer
    // 16 x 8 x 4 = 512 bytes, exactly the picture size of the steps below.
    std::vector<BYTE> buffer(16 * 8 * 4);
    auto decode = [&](const std::vector<BYTE>* f, int len, int w, int ht, int type, int codec, int index) {
        // Reset before each step, so the picture check reflects only this step.
        pic = nullptr;
        size = 0;
        const BYTE* data = f ? f->data() : nullptr;
        if (into) {
            int r = MediaDecodeVideoInto(h, data, len, w, ht, type, codec, index, buffer.data(), int(buffer.size()),
                                         &size);
            // The buffer is the caller's, so a picture counts as present when a size was written.
            if (size != 0) pic = buffer.data();
            return r;
        }
        int r = MediaDecodeVideo(h, data, len, w, ht, type, codec, index, &pic, &size);
        // The block handed out is freed at once. The pointer is kept only so the check below can
        // see that a picture came.
        if (pic) MediaFreeBuffer(pic);
        return r;
    };
    struct Step {
        const char* what;
        const std::vector<BYTE>* frame;
        int len, width, height, type, codec, index;
        int result, error;
        bool picture;
    };
    // The steps run in order, and the sequence state carries from one step to the next. Argument
    // errors return 1 with their error. An out-of-sequence index returns 0. A failed decode keeps
    // the last good index, so index 2 is accepted after it. After the refused 4 the last index is
    // still 2, so 5 is refused too.
    const std::vector<Step> steps = {
        {"no data", nullptr, 4, 16, 8, 1, kFakeCodec, 0, 1, MEDIA_ERR_NO_VIDEO_DATA, false},
        {"empty data", &good, 0, 16, 8, 1, kFakeCodec, 0, 1, MEDIA_ERR_NO_VIDEO_DATA, false},
        {"width 0", &good, 4, 0, 8, 1, kFakeCodec, 0, 1, MEDIA_ERR_INVALID_SIZE, false},
        {"height above the limit", &good, 4, 16, kMaxPictureSide + 1, 1, kFakeCodec, 0, 1, MEDIA_ERR_INVALID_SIZE,
         false},
        {"unknown codec", &good, 4, 16, 8, 1, 0x7777, 0, 1, MEDIA_ERR_VIDEO_DECODER, false},
        {"key frame", &good, 4, 16, 8, 1, kFakeCodec, 0, 1, MEDIA_OK, true},
        {"index 5 after the key frame", &good, 4, 16, 8, 2, kFakeCodec, 5, 0, MEDIA_ERR_SEQUENCE, false},
        {"index 1", &good, 4, 16, 8, 2, kFakeCodec, 1, 1, MEDIA_OK, true},
        {"failed decode at 2", &bad, 4, 16, 8, 2, kFakeCodec, 2, 1, MEDIA_ERR_VIDEO_DECODE, false},
        {"index 2 again (the failure kept 1)", &good, 4, 16, 8, 2, kFakeCodec, 2, 1, MEDIA_OK, true},
        {"gap to 4", &good, 4, 16, 8, 2, kFakeCodec, 4, 0, MEDIA_ERR_SEQUENCE, false},
        {"still refused at 5", &good, 4, 16, 8, 2, kFakeCodec, 5, 0, MEDIA_ERR_SEQUENCE, false},
        {"next key frame", &good, 4, 16, 8, 1, kFakeCodec, 0, 1, MEDIA_OK, true},
    };
    // The whole list runs twice. The first pass ends on a key frame, and the second starts with
    // argument errors before its own key frame.
    for (bool viaBuffer : {false, true}) {
        into = viaBuffer;
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.what) + (into ? " into a buffer" : ""));
            EXPECT_EQ(decode(s.frame, s.len, s.width, s.height, s.type, s.codec, s.index), s.result);
            EXPECT_EQ(MediaGetLastError(), s.error);
            EXPECT_EQ(pic != nullptr, s.picture);
            if (s.picture) {
                // 16 x 8 pixels at 4 bytes each gives 512.
                EXPECT_EQ(size, 16 * 8 * 4);
            }
        }
    }
    // A buffer that cannot take the picture gets none; nor does a missing one.
    size = -7;
    // 511 bytes, one short of the picture: the decode returns 1 with MEDIA_ERR_VIDEO_DECODE.
    EXPECT_EQ(MediaDecodeVideoInto(h, good.data(), 4, 16, 8, 1, kFakeCodec, 0, buffer.data(), 16 * 8 * 4 - 1, &size),
              1);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(MediaDecodeVideoInto(h, good.data(), 4, 16, 8, 1, kFakeCodec, 0, nullptr, 16 * 8 * 4, &size), 1);
    // A null buffer is an invalid parameter even though its stated size would fit.
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_INVALID_PARAM);
    // Neither refused call wrote a size.
    EXPECT_EQ(size, -7);
}

TEST_F(MediaApiTest, SnapshotNeedsAPictureHandedToTheObject) {
    FakeVideoWindow wnd;
    HMEDIA h = Create(&wnd);
    BYTE* bmp = nullptr;
    EXPECT_EQ(MediaGetSnapshot(h, &bmp), 0);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_NO_PICTURE);

    // A refused frame does not count; a frame past the sequence check does,
    // even without data, but gives the renderer nothing to copy.
    MediaDecodeVideo(h, nullptr, 0, 8, 8, 2, kFakeCodec, 9, nullptr, nullptr);
    // Index 9 as an inter frame with no key frame before it is refused by the sequence check, so
    // the object still has no picture.
    EXPECT_EQ(MediaGetSnapshot(h, &bmp), 0);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_NO_PICTURE);
    MediaDecodeVideo(h, nullptr, 0, 8, 8, 1, kFakeCodec, 0, nullptr, nullptr);
    EXPECT_EQ(MediaGetSnapshot(h, &bmp), 0);
    // Now the object counts a picture, but with no data the renderer has nothing to copy. The
    // error changes to MEDIA_ERR_SNAPSHOT and no block is handed out.
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_SNAPSHOT);
    EXPECT_EQ(bmp, nullptr);

    // Draw-from-memory and an 8x8 display rectangle let the decoded picture be drawn, which gives
    // the snapshot something to copy.
    MediaSetDrawFromMemory(h, 1);
    MediaSetDisplayRect(h, RECT{0, 0, 8, 8});
    const std::vector<BYTE> f = FakeFrame(0x0000FF);
    BYTE* pic = nullptr;
    int size = 0;
    ASSERT_EQ(MediaDecodeVideo(h, f.data(), 4, 8, 8, 1, kFakeCodec, 0, &pic, &size), 1);
    // The snapshot comes from the drawn picture, so the draw must succeed before it.
    ASSERT_EQ(MediaDrawDecodedVideo(h, pic, size, 8, 8, kFakeCodec), MEDIA_OK);
    MediaFreeBuffer(pic);
    ASSERT_EQ(MediaGetSnapshot(h, &bmp), 1);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp[54], 0xFF);  // blue, first byte of the first pixel
    // The snapshot block is freed with the same call as decoded pictures.
    MediaFreeBuffer(bmp);
}

TEST_F(MediaApiTest, OnScreenTextArguments) {
    FakeVideoWindow wnd;
    HMEDIA h = Create(&wnd);
    // Null text gives id 0 and MEDIA_ERR_INVALID_PARAM.
    EXPECT_EQ(MediaAddOsdText(h, nullptr, 7, 1), 0u);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_INVALID_PARAM);
    OsdId id = MediaAddOsdText(h, "line", 27, 1);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);

    SetSentinel();
    // Id 0 is refused as an invalid parameter. The sentinel before it shows that the call itself
    // recorded the error.
    EXPECT_EQ(MediaSetOsdText(h, 0, "x", 1, 7, 7, 500, 20, 0xFFFFFF), 0u);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_INVALID_PARAM);
    // Changing an existing item returns that item's id.
    EXPECT_EQ(MediaSetOsdText(h, id, "y", 1, 7, 7, 500, 20, 0xFFFFFF), id);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    // An id that matches no item returns 0, but the call still records MEDIA_OK, not an error.
    EXPECT_EQ(MediaSetOsdText(h, id + 100, "y", 1, 7, 7, 500, 20, 0xFFFFFF), 0u) << "no such item";
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    SetSentinel();
    // The sentinel is set again, so the MEDIA_OK checked next must come from the removal.
    MediaRemoveOsd(h, id);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
}

TEST_F(MediaApiTest, SettersRecordSuccess) {
    FakeVideoWindow wnd;
    HMEDIA h = Create(&wnd);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"SetDisplayRect", [&] { MediaSetDisplayRect(h, RECT{0, 0, 10, 10}); }},
        {"SetDrawFromMemory", [&] { MediaSetDrawFromMemory(h, 1); }},
        {"SetDeinterlace", [&] { MediaSetDeinterlace(h, 1); }},
        {"FillVideo", [&] { MediaFillVideo(h, 0x000000); }},
        {"ShowLastVideo", [&] { MediaShowLastVideo(h); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The sentinel before each call means the MEDIA_OK must come from that setter.
        SetSentinel();
        call();
        EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    }
    auto obj = MediaObjectForHandle(h);
    // Reading the flags back from the object shows the setters reached it, not only the last
    // error.
    EXPECT_TRUE(obj->m_bDeinterlace.load());
    EXPECT_TRUE(obj->m_bDrawFromMemory.load());
}

TEST_F(MediaApiTest, AudioArgumentsAndCodecs) {
    FakeVideoWindow wnd;
    HMEDIA h = Create(&wnd);
    const std::vector<BYTE> packet(160, 0xFF);
    // Null data or a zero length gives MEDIA_ERR_NO_AUDIO_DATA as the return value.
    EXPECT_EQ(MediaDecodeAudio(h, nullptr, 160, AUDIO_CODEC_G711_CAM), MEDIA_ERR_NO_AUDIO_DATA);
    EXPECT_EQ(MediaDecodeAudio(h, packet.data(), 0, AUDIO_CODEC_G711_CAM), MEDIA_ERR_NO_AUDIO_DATA);
    // An unknown audio codec value returns MEDIA_ERR_SEQUENCE and also records it.
    EXPECT_EQ(MediaDecodeAudio(h, packet.data(), 160, 0x1000000), MEDIA_ERR_SEQUENCE);
    EXPECT_EQ(MediaGetLastError(), MEDIA_ERR_SEQUENCE);
    EXPECT_EQ(MediaDecodeAudio(h, packet.data(), 160, AUDIO_CODEC_G711_CAM), MEDIA_OK);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
}

TEST_F(MediaApiTest, VolumeGoesToTheAudioRenderer) {
    FakeVideoWindow wnd;
    HMEDIA h = Create(&wnd);
    // A new object reports volume 50 before any volume is set.
    EXPECT_EQ(MediaGetVolume(h), 50);
    SetSentinel();
    MediaSetVolume(h, 150);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    // 150 is clamped to 100; 0 is kept as 0.
    EXPECT_EQ(MediaGetVolume(h), 100);
    MediaSetVolume(h, 0);
    EXPECT_EQ(MediaGetVolume(h), 0);
}

// The platform's own audio renderer (SDL's dummy driver in tests).
TEST(MediaApiAudio, TheSoundOutputPlaysDecodedPackets) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // headless, unless the run chose a driver
    // This test has no fixture and no fake audio scope, so the audio renderer comes from the
    // platform.
    ASSERT_TRUE(ResetRenderSlotsForTest());
    FakeVideoWindow wnd;
    // Not in any fixture's list, so it is destroyed at the end of the test.
    HMEDIA h = MediaCreate(&wnd, &wnd);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(MediaGetVolume(h), 50);
    const std::vector<BYTE> packet(320, 0xFF);
    EXPECT_EQ(MediaDecodeAudio(h, packet.data(), int(packet.size()), AUDIO_CODEC_G711_CAM), MEDIA_OK);
    // A second codec on the same handle also decodes and plays.
    EXPECT_EQ(MediaDecodeAudio(h, packet.data(), int(packet.size()), AUDIO_CODEC_G726_KESH), MEDIA_OK);
    MediaSetVolume(h, 30);
    EXPECT_EQ(MediaGetLastError(), MEDIA_OK);
    EXPECT_EQ(MediaGetVolume(h), 30);
    MediaDestroy(h);
}

// A picture of one colour travels through the handle interface into the
// window at the display rectangle's size.
TEST_F(MediaApiTest, APictureReachesTheWindowAtTheDisplaySize) {
    // A 300x200 window showing a 64x48 picture, so the draw must scale it up.
    FakeVideoWindow wnd(300, 200);
    HMEDIA h = Create(&wnd);
    MediaSetDrawFromMemory(h, 1);
    RECT rc;
    // The display rectangle is the window's own client rectangle, so the scaled picture is
    // expected to fill the whole window.
    ASSERT_TRUE(GetClientRect(&wnd, &rc));
    MediaSetDisplayRect(h, rc);

    const COLORREF colour = 0x3366CC;
    const std::vector<BYTE> f = FakeFrame(colour);
    BYTE* pic = nullptr;
    int size = 0;
    ASSERT_EQ(MediaDecodeVideo(h, f.data(), 4, 64, 48, 1, kFakeCodec, 0, &pic, &size), 1);
    ASSERT_EQ(MediaGetLastError(), MEDIA_OK);
    EXPECT_EQ(MediaDrawDecodedVideo(h, pic, size, 64, 48, kFakeCodec), MEDIA_OK);
    MediaFreeBuffer(pic);

    const FakeVideoWindow::Picture shown = wnd.LastPicture();
    ASSERT_EQ(shown.width, 300);
    ASSERT_EQ(shown.height, 200);
    // Every 7th pixel in both directions is checked against the colour, which covers the whole
    // area without reading every pixel.
    for (int y = 0; y < shown.height; y += 7)
        for (int x = 0; x < shown.width; x += 7) ASSERT_EQ(shown.At(x, y), colour) << x << "," << y;
}

}  // namespace
