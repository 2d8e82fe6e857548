#pragma once
// H.264 member of the video decoder family: one stream of the H.264 decoder
// kit, each picture written straight into the caller's buffer in the
// display's pixel format.
#include <cstdint>

#include "media/VideoDecoder.h"
#include "platform/H264Kit.h"

// FourCC of the kit's output frame for a PIXFMT_* code ("RAW " for others), and back.
uint32_t H264FourCCForFormat(int pixelFormat);
int H264FormatForFourCC(uint32_t fourcc);

// Option words sent with H264_CTRL_SET_OPTIONS.
constexpr uint32_t kH264Options = 0x400000;
constexpr uint32_t kH264OptionsDeinterlace = 0x400F00;

// Opens a stream and sends the set-up controls in their order (reset,
// options, thread mode 0, thread count 1, the kit's four fixed options);
// nullptr when the kit cannot open one.
H264Stream* H264OpenStream(uint32_t options);
// Outcome of feeding one compressed frame.
enum class H264FeedResult { Picture, NoPicture, SizeRefused };
// The feed loop: the frame's bytes, then the end of its access unit, with a
// state query after each feed and a picture fetch into frame when one is
// ready (a YV12 frame is filled by the kit, packed formats are converted
// from the planes it lends). The newest picture written wins.
H264FeedResult H264FeedFrame(H264Stream* stream, H264OutputFrame* frame, const BYTE* data, int len);
// Drains and releases a stream: output cleared, empty feeds and flushes
// while the kit still holds input, then done and free.
void H264CloseStream(H264Stream* stream, H264OutputFrame* frame);

class CH264Decoder : public CVideoDecoder {
public:
    CH264Decoder();
    ~CH264Decoder() override;

    int Init(int width, int height, int pixelFormat) override;
    void Close() override;
    int Decode(const BYTE* data, int len, int width, int height, int frameType, int pitch, BYTE* out, int* pOutLen,
               size_t outCapacity) override;
    void SetDeinterlace(BOOL on) override;

    const H264OutputFrame& OutputFrame() const { return m_OutputFrame; }
    uint32_t Options() const { return m_nOptions; }

private:
    H264Stream* m_pStream = nullptr;
    H264OutputFrame m_OutputFrame{};
    uint32_t m_nOptions = kH264Options;
};
