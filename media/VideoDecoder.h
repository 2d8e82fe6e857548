#pragma once
// The video decoder family: every video codec of the media library derives
// from CVideoDecoder. The media object builds one per codec, picture size and
// display format, and asks it to decode one compressed frame at a time into a
// buffer in the display's pixel format.
#include <cstddef>
#include <cstdint>

#include "media/MediaTypes.h"
#include "platform/WinTypes.h"

class CVideoDecoder {
public:
    virtual ~CVideoDecoder() = default;

    // Set up for a picture size and an output pixel format (PIXFMT_*). May be
    // called again on the same object. Returns a status (MEDIA_OK on success).
    virtual int Init(int width, int height, int pixelFormat) = 0;
    // Releases the codec's resources; Init may follow.
    virtual void Close() = 0;
    // Decodes one compressed frame into out in m_nPixelFormat and writes the
    // number of bytes produced to *pOutLen. pitch 0 means packed rows, a pitch
    // above 0 is the byte distance between output rows. outCapacity is the
    // number of bytes out can take: a decoder never writes past it, and a
    // picture that would not fit is refused with MEDIA_ERR_INVALID_SIZE, as is
    // a stream whose picture size differs from the size given to Init.
    // frameType is 1 for a key frame, 2 for any other.
    virtual int Decode(const BYTE* data, int len, int width, int height, int frameType, int pitch,
                       BYTE* out, int* pOutLen, size_t outCapacity) = 0;
    // Stores the deinterlace flag (the H.264 members also pass it to their stream).
    virtual void SetDeinterlace(BOOL on) { m_bDeinterlace = on; }
    // The caller's name for the next frame. A decoder that shows its
    // pictures in another order than its frames come (H.264 with B-frames)
    // tells whose picture Decode or Drain wrote; the others write the
    // picture of the frame just fed.
    void SetFrameTag(uint32_t tag) { m_nFrameTag = tag; m_nPictureTag = tag; }
    uint32_t PictureTag() const { return m_nPictureTag; }
    // After a Decode that wrote no picture: the decoder took the frame, and
    // that is no failure: it holds pictures back for reordering, which later
    // frames or Drain give, or the frame holds no picture (parameter sets).
    virtual bool HoldsPictures() const { return false; }
    // After a Decode: the decoder took the frame whole (picture or not).
    virtual bool TookFrame() const { return false; }
    // One picture held back, once no frame follows (at the end of the
    // frames, or before decoding starts again elsewhere), as Decode writes
    // it: MEDIA_OK, or MEDIA_ERR_VIDEO_DECODE when none is left (out
    // nullptr: every picture held is dropped). The next frame decoded then
    // must be a key frame.
    virtual int Drain(int /*pitch*/, BYTE* /*out*/, int* /*pOutLen*/, size_t /*outCapacity*/) {
        return MEDIA_ERR_VIDEO_DECODE;
    }

    // The decoder follows size changes in its stream itself (it is not
    // rebuilt for another size: pictures it holds would be lost).
    virtual bool FollowsStreamSize() const { return false; }
    // The size of the picture written last.
    virtual void PictureSize(int* width, int* height) const {
        *width = m_nWidth;
        *height = m_nHeight;
    }
    // 1 when the size differs from the one the decoder was set up for.
    BOOL IsSizeChanged(int width, int height) const {
        return (width != m_nWidth || height != m_nHeight) ? TRUE : FALSE;
    }
    int GetPixelFormat() const { return m_nPixelFormat; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    BOOL GetDeinterlace() const { return m_bDeinterlace; }
    // The media object copies the renderer's per-slot level in before each decode.
    void SetNoiseLevel(int level) { m_nNoiseLevel = level; }
    int GetNoiseLevel() const { return m_nNoiseLevel; }

protected:
    CVideoDecoder() = default;
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nPixelFormat = PIXFMT_NONE;
    BOOL m_bDeinterlace = FALSE;
    int m_nNoiseLevel = 0;
    uint32_t m_nFrameTag = 0;
    uint32_t m_nPictureTag = 0;
};

// Bytes of one packed picture of the format: 555/565 2 per pixel, BGR3 3,
// BGR4/BGRA 4, YV12 width * height * 3 / 2; 0 for any other format, for a
// size below 1 and for a count that does not fit an int.
int FrameBytesForFormat(int pixelFormat, int width, int height);

// Bytes per pixel of a packed output format (0 for YV12 and unknown formats).
int BytesPerPixelForFormat(int pixelFormat);

// Line-blend deinterlacer on a packed picture of height rows of width pixels:
// every odd row but the last becomes the channel-wise truncated mean of its
// two neighbours. Only BGRA, 565 and 555 pictures of at least 400 rows are
// changed. Returns 0 for pixels 0, else 1.
int DeinterlaceBlend(int width, int pixelFormat, BYTE* pixels, int height);

// Decoders of this library by codec id (the media object's factory table
// lists the others): a new object, or nullptr for an id this file does not
// build (MJPEG, H.264 and H.264 with noise reduction are built here).
CVideoDecoder* CreateMjpegDecoder();
CVideoDecoder* CreateH264Decoder();
CVideoDecoder* CreateH264NRDecoder();
