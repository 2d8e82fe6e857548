#pragma once
// The Penta member of the video decoder family: decodes MPEG-4 Part 2 frames
// through the Penta library, whose every call runs under the media library's
// process-wide lock, into the display's pixel format.
#include "media/VideoDecoder.h"
#include "media/mpeg4/PentaLib.h"

class CPentaDecoder : public CVideoDecoder {
public:
    CPentaDecoder();
    ~CPentaDecoder() override;

    int Init(int width, int height, int pixelFormat) override;
    void Close() override;
    int Decode(const BYTE* data, int len, int width, int height, int frameType, int pitch, BYTE* out, int* pOutLen,
               size_t outCapacity) override;

    // The library's output format for a display format.
    static int LibraryFormatFor(int pixelFormat);
    // The display format whose byte count a library format has.
    static int DisplayFormatFor(int libraryFormat);

    const PentaBufferSizes& BufferSizes() const { return m_bufferSizes; }
    const PentaDecodeBlock& DecodeBlock() const { return m_decodeBlock; }
    // Library calls made by Decode since construction (two for a frame decoded twice).
    int DecodeCalls() const { return m_nDecodeCalls; }

private:
    void CloseLocked();
    void FreeBuffers();

    PentaDecodeBlock m_decodeBlock{};
    PentaOpenBlock m_openBlock{};
    PentaBufferSizes m_bufferSizes{};
    int32_t m_nHandle = 1;
    bool m_bOpen = false;
    int m_nDecodeCalls = 0;
};
