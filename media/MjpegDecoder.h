#pragma once
// Motion-JPEG member of the video decoder family: every frame is one baseline
// JPEG picture, decoded with the JPEG library into the display's format.
#include <mutex>

#include "media/VideoDecoder.h"
#include "platform/JpegLib.h"

class CMjpegDecoder : public CVideoDecoder {
public:
    CMjpegDecoder();
    ~CMjpegDecoder() override;

    int Init(int width, int height, int pixelFormat) override;
    void Close() override;
    int Decode(const BYTE* data, int len, int width, int height, int frameType, int pitch, BYTE* out, int* pOutLen,
               size_t outCapacity) override;

private:
    JpegProperties m_JpegProps;
    std::recursive_mutex m_csJpeg;
};
