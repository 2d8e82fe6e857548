#pragma once
// H.264 with two-dimensional noise reduction: the kit delivers YV12 into a
// buffer of the decoder's own, a sigma filter cleans the luma plane when a
// noise level is set, and the kit's picture converter writes the display's
// format.
#include <cstdint>
#include <vector>

#include "media/H264PictureConverter.h"
#include "media/VideoDecoder.h"
#include "platform/H264Kit.h"

struct SigmaFilterParams {
    int enable = 0;
    int16_t strength = 0;
    int width = 0;
    int height = 0;
};

// Padded 16-bit copy of the luma plane: (width + 14) x (height + 4) samples.
struct SigmaFilterAlloc {
    std::vector<int16_t> padded;
    int width = 0;
    int height = 0;
};

void SigmaFilterInit(SigmaFilterParams* params, int width, int height);
// Sizes the buffers for a picture; false when they cannot be had.
bool SigmaFilterAllocate(SigmaFilterAlloc* alloc, int width, int height);
// Filters the luma plane (width x height bytes, rows stride apart) in place.
// The 14-pixel frame around the picture stays unchanged; pictures too small
// to hold anything inside that frame are left alone. parallel false runs the
// same work on the calling thread only.
void SigmaFilterFrame(const SigmaFilterParams& params, SigmaFilterAlloc* alloc, BYTE* luma, int stride,
                      bool parallel = true);

class CH264NRDecoder : public CVideoDecoder {
public:
    CH264NRDecoder();
    ~CH264NRDecoder() override;

    int Init(int width, int height, int pixelFormat) override;
    void Close() override;
    int Decode(const BYTE* data, int len, int width, int height, int frameType, int pitch, BYTE* out, int* pOutLen,
               size_t outCapacity) override;
    void SetDeinterlace(BOOL on) override;

private:
    SigmaFilterParams m_Filter;
    SigmaFilterAlloc m_FilterBuffers;
    std::vector<BYTE> m_Yv12;
    H264Stream* m_pStream = nullptr;
    H264OutputFrame m_OutputFrame{};
    uint32_t m_nOptions = 0;
    PicConvContext* m_pPicConv = nullptr;
};
