#pragma once
// The MPEG-4 Part 2 member of the video decoder family: feeds each frame to
// the decoder core and turns the picture into 32-bit B, G, R, 0 pixels, or
// into the display's own format on a 16- or 24-bit display (R555, R565, BGR3).
#include "media/VideoDecoder.h"

namespace mpeg4 {
struct Mpeg4Decoder;
}

class CIppMpeg4Decoder : public CVideoDecoder {
public:
    CIppMpeg4Decoder();
    ~CIppMpeg4Decoder() override;

    int Init(int width, int height, int pixelFormat) override;
    void Close() override;
    int Decode(const BYTE* data, int len, int width, int height, int frameType, int pitch, BYTE* out, int* pOutLen,
               size_t outCapacity) override;

    // The decoder core, for tests that look at the planes; null before Init.
    mpeg4::Mpeg4Decoder* Core() const { return m_pMpeg4Decoder; }

private:
    mpeg4::Mpeg4Decoder* m_pMpeg4Decoder = nullptr;
    // Output size the decoder was created for; other stream sizes are refused.
    int m_nCreateWidth = 0;
    int m_nCreateHeight = 0;
};

// Line blend on 32-bit pixels: every odd row but the last becomes the
// byte-wise truncated mean of its neighbours, over rowBytes bytes of each row.
// Only R555, R565, BGR4 and BGRA change anything. Returns 0 for no pixels,
// else 1.
int DeinterlaceBlend32(int pixelFormat, BYTE* pixels, int height, int rowStep, int rowBytes);
