/*
 * Binds the IMediaApi interface to the media library. RealApi passes each call's arguments
 * unchanged to the library function of the same name and returns its result. RealMediaApi hands
 * out a single function-local instance, shared by every caller. RealApi overrides
 * MediaDecodeVideoTagged, MediaDrainVideo, MediaVideoFrameUnit, MediaRunDecodeVideoShown and
 * MediaRunFramesLeft, so the interface's default bodies apply only to test fakes, never to real
 * playback.
 */
#include "playback/MediaApi.h"

namespace lumivo {

namespace {

// Holds no state of its own: every call names its media handle, so one instance serves any number
// of handles.
class RealApi final : public IMediaApi {
public:
    HMEDIA MediaCreate(HWND v, HWND m) override { return ::MediaCreate(v, m); }
    void MediaDestroy(HMEDIA h) override { ::MediaDestroy(h); }
    int MediaDecodeVideo(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                         int frameIndex, BYTE** ppPicture, int* pnPictureSize) override {
        return ::MediaDecodeVideo(h, data, len, width, height, frameType, codec, frameIndex, ppPicture,
                                  pnPictureSize);
    }
    int MediaDecodeVideoInto(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                             int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) override {
        return ::MediaDecodeVideoInto(h, data, len, width, height, frameType, codec, frameIndex, picture, capacity,
                                      pnPictureSize);
    }
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        return ::MediaDrawDecodedVideo(h, pixels, len, width, height, codec);
    }
    int MediaRunDecodeVideo(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                            int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) override {
        return ::MediaRunDecodeVideo(h, data, len, width, height, frameType, codec, frameIndex, picture, capacity,
                                     pnPictureSize);
    }
    // The library fills pnShown itself. The interface default ignores it and plays the run in feed
    // order.
    int MediaRunDecodeVideoShown(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                                 int frameIndex, BYTE* picture, int capacity, int* pnPictureSize,
                                 int* pnShown) override {
        return ::MediaRunDecodeVideoShown(h, data, len, width, height, frameType, codec, frameIndex, picture,
                                          capacity, pnPictureSize, pnShown);
    }
    // The library decides which picture comes out, identified by its tag, and whether this frame
    // is held back. This replaces the default, where each frame returns its own tag and is never
    // held.
    int MediaDecodeVideoTagged(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                               int frameIndex, uint32_t tag, BYTE* picture, int capacity, int* pnPictureSize,
                               uint32_t* pnPictureTag, BOOL* pbHeld) override {
        return ::MediaDecodeVideoTagged(h, data, len, width, height, frameType, codec, frameIndex, tag, picture,
                                        capacity, pnPictureSize, pnPictureTag, pbHeld);
    }
    // The library inspects the record's bytes. The default answers kMediaWholePicture for any
    // record.
    int MediaVideoFrameUnit(int codec, const BYTE* data, int len) override {
        return ::MediaVideoFrameUnit(codec, data, len);
    }
    // The library may return pictures it was still holding. The interface default always fails
    // with MEDIA_ERR_VIDEO_DECODE.
    int MediaDrainVideo(HMEDIA h, BYTE* picture, int capacity, int* pnPictureSize, uint32_t* pnPictureTag) override {
        return ::MediaDrainVideo(h, picture, capacity, pnPictureSize, pnPictureTag);
    }
    // waitMs goes to the library, which may report frames of the run still undecoded. The default
    // reports 0 at once.
    int MediaRunFramesLeft(HMEDIA h, int waitMs) override { return ::MediaRunFramesLeft(h, waitMs); }
    void MediaRunFinish(HMEDIA h) override { ::MediaRunFinish(h); }
    void MediaRunCancel(HMEDIA h) override { ::MediaRunCancel(h); }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        return ::MediaDrawKeptVideo(h, pixels, len, width, height, codec);
    }
    void MediaShowLastVideo(HMEDIA h) override { ::MediaShowLastVideo(h); }
    void MediaFillVideo(HMEDIA h, COLORREF c) override { ::MediaFillVideo(h, c); }
    void MediaSetDisplayRect(HMEDIA h, RECT r) override { ::MediaSetDisplayRect(h, r); }
    void MediaSetDrawFromMemory(HMEDIA h, BOOL on) override { ::MediaSetDrawFromMemory(h, on); }
    void MediaSetVolume(HMEDIA h, int v) override { ::MediaSetVolume(h, v); }
    int MediaGetVolume(HMEDIA h) override { return ::MediaGetVolume(h); }
    void MediaSetDeinterlace(HMEDIA h, BOOL on) override { ::MediaSetDeinterlace(h, on); }
    OsdId MediaAddOsdText(HMEDIA h, const char* text, int y, BOOL visible) override {
        return ::MediaAddOsdText(h, text, y, visible);
    }
    OsdId MediaSetOsdText(HMEDIA h, OsdId id, const char* text, BOOL visible, int x, int y, int width, int height,
                          COLORREF colour) override {
        return ::MediaSetOsdText(h, id, text, visible, x, y, width, height, colour);
    }
    void MediaRemoveOsd(HMEDIA h, OsdId id) override { ::MediaRemoveOsd(h, id); }
    int MediaOpenAudio(HMEDIA h, int codec) override { return ::MediaOpenAudio(h, codec); }
    int MediaDecodeAudio(HMEDIA h, const BYTE* data, int len, int codec) override {
        return ::MediaDecodeAudio(h, data, len, codec);
    }
    int MediaResetAudio(HMEDIA h, BOOL silence) override { return ::MediaResetAudio(h, silence); }
    int MediaGetSnapshot(HMEDIA h, BYTE** ppBmp) override { return ::MediaGetSnapshot(h, ppBmp); }
    void MediaFreeBuffer(BYTE* block) override { ::MediaFreeBuffer(block); }
};

}  // namespace

// The static is built on the first call, with initialization that is thread-safe in C++11 and
// later. The returned reference stays valid until the program exits, so the engine may keep it for
// as long as it likes.
IMediaApi& RealMediaApi() {
    static RealApi api;
    return api;
}

}  // namespace lumivo
