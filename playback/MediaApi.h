#pragma once
// The media-library calls the playback engine makes, behind an interface so
// that the engine can run against a recording fake in tests.
#include "media/Media.h"
#include "platform/WinTypes.h"

namespace lumivo {

class IMediaApi {
public:
    virtual ~IMediaApi() = default;

    virtual HMEDIA MediaCreate(HWND hVideoWnd, HWND hMainWnd) = 0;
    virtual void MediaDestroy(HMEDIA hMedia) = 0;
    virtual int MediaDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                                 int codec, int frameIndex, BYTE** ppPicture, int* pnPictureSize) = 0;
    virtual int MediaDecodeVideoInto(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                                     int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) = 0;
    virtual int MediaDrawDecodedVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height,
                                      int codec) = 0;
    // Decoding in the decoder's own order of pictures (see media/Media.h).
    // Unless overridden, a frame gives its own picture at once or none.
    virtual int MediaDecodeVideoTagged(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                                       int codec, int frameIndex, uint32_t tag, BYTE* picture, int capacity,
                                       int* pnPictureSize, uint32_t* pnPictureTag, BOOL* pbHeld) {
        if (pnPictureTag)
            *pnPictureTag = tag;
        if (pbHeld)
            *pbHeld = FALSE;
        return MediaDecodeVideoInto(hMedia, data, len, width, height, frameType, codec, frameIndex, picture, capacity,
                                    pnPictureSize);
    }
    virtual int MediaDrainVideo(HMEDIA, BYTE*, int, int*, uint32_t*) { return MEDIA_ERR_VIDEO_DECODE; }
    // What a record holds (see media/Media.h). Unless overridden, a whole
    // picture, as the fakes' records are.
    virtual int MediaVideoFrameUnit(int /*codec*/, const BYTE* /*data*/, int /*len*/) { return kMediaWholePicture; }
    // Reverse play's runs and kept pictures (see media/Media.h).
    virtual int MediaRunDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                                    int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) = 0;
    // Unless overridden, the pictures of a run are shown in the order of its frames.
    virtual int MediaRunDecodeVideoShown(HMEDIA hMedia, const BYTE* data, int len, int width, int height,
                                         int frameType, int codec, int frameIndex, BYTE* picture, int capacity,
                                         int* pnPictureSize, int* /*pnShown*/) {
        return MediaRunDecodeVideo(hMedia, data, len, width, height, frameType, codec, frameIndex, picture, capacity,
                                   pnPictureSize);
    }
    // Unless overridden, a run's frames are decoded as they are fed.
    virtual int MediaRunFramesLeft(HMEDIA /*hMedia*/, int /*waitMs*/) { return 0; }
    virtual void MediaRunFinish(HMEDIA hMedia) = 0;
    virtual void MediaRunCancel(HMEDIA hMedia) = 0;
    virtual int MediaDrawKeptVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height, int codec) = 0;
    virtual void MediaShowLastVideo(HMEDIA hMedia) = 0;
    virtual void MediaFillVideo(HMEDIA hMedia, COLORREF colour) = 0;
    virtual void MediaSetDisplayRect(HMEDIA hMedia, RECT rect) = 0;
    virtual void MediaSetDrawFromMemory(HMEDIA hMedia, BOOL on) = 0;
    virtual void MediaSetVolume(HMEDIA hMedia, int volume) = 0;
    virtual int MediaGetVolume(HMEDIA hMedia) = 0;
    virtual void MediaSetDeinterlace(HMEDIA hMedia, BOOL on) = 0;
    virtual OsdId MediaAddOsdText(HMEDIA hMedia, const char* text, int y, BOOL visible) = 0;
    virtual OsdId MediaSetOsdText(HMEDIA hMedia, OsdId id, const char* text, BOOL visible, int x, int y, int width,
                                  int height, COLORREF colour) = 0;
    virtual void MediaRemoveOsd(HMEDIA hMedia, OsdId id) = 0;
    virtual int MediaOpenAudio(HMEDIA hMedia, int codec) = 0;
    virtual int MediaDecodeAudio(HMEDIA hMedia, const BYTE* data, int len, int codec) = 0;
    virtual int MediaResetAudio(HMEDIA hMedia, BOOL silence) = 0;
    virtual int MediaGetSnapshot(HMEDIA hMedia, BYTE** ppBmp) = 0;
    // Releases a picture or snapshot block that the library handed out.
    virtual void MediaFreeBuffer(BYTE* block) = 0;
};

// Forwards every call to the media library.
IMediaApi& RealMediaApi();

}  // namespace lumivo
