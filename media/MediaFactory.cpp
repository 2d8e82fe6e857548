/*
 * Maps codec ids to factory functions that build video decoders, audio decoders and the audio
 * renderer, with process-wide overrides for tests. Video and audio lookups scan fixed tables in
 * order, so the first row with a matching codec id wins. CreateVideoDecoderForCodec checks the
 * override pair before the table, and CreateAudioRenderer checks its override before building the
 * default renderer. The factories allocate with nothrow new and turn any exception into nullptr,
 * so callers only have to test for null.
 */
#include "media/MediaFactory.h"

#include <atomic>
#include <new>

#include "media/AudioDecoder.h"
#include "media/AudioRenderer.h"
#include "media/MediaTypes.h"
#include "media/VideoDecoder.h"
#include "media/mpeg4/IppMpeg4Decoder.h"
#include "media/mpeg4/PentaDecoder.h"

namespace {

// nothrow new covers only a failed allocation; the try also catches an exception thrown by T's
// constructor, so every audio factory reports any failure as nullptr. The arguments are taken by
// value and passed on to the constructor.
template <typename T, typename... Args>
CAudioDecoder* MakeAudio(Args... args) {
    try {
        return new (std::nothrow) T(args...);
    } catch (...) {
        return nullptr;
    }
}

// Two codec ids build CADPCMDecoder, with constructor argument 32 here and 64 in MakeG726Dvr; what
// the argument selects is up to that class.
CAudioDecoder* MakeG711() { return MakeAudio<CADPCMDecoder>(32); }
CAudioDecoder* MakeG726() { return MakeAudio<CG726Decoder>(); }
CAudioDecoder* MakePcm() { return MakeAudio<CPCMDecoder>(); }
CAudioDecoder* MakeG726Dvr() { return MakeAudio<CADPCMDecoder>(64); }
CAudioDecoder* MakeImaAdpcm() { return MakeAudio<CIMAADPCMDecoder>(); }
// MakeG723 serves both G723 rows of the audio table, and MakeG726 likewise serves two rows.
CAudioDecoder* MakeG723() { return MakeAudio<CG723Decoder>(); }
CAudioDecoder* MakeRaw() { return MakeAudio<CNotDecode>(); }
CAudioDecoder* MakeDvi4() { return MakeAudio<CDVIADPCMDecoder>(); }
CAudioDecoder* MakeG711U() { return MakeAudio<CG711UDecoder>(); }
CAudioDecoder* MakeG711Cam() { return MakeAudio<CG711IPcamDecoder>(); }

CAudioRenderer* MakeDefaultAudioRenderer(HWND wnd) { return new (std::nothrow) CDSAudioRenderer(wnd); }

// Each row gives the codec id, the sample rate that OpenAudio passes to the renderer's Open, the
// line logged when the decoder is built, and the factory. FindAudioDecoderEntry returns the first
// matching row, so a repeated id would hide the rows after it.
const AudioDecoderEntry kAudioTable[] = {
    {AUDIO_CODEC_G711, 8192, "[Orvix3] G711 Audio Codec Decode\n", MakeG711},
    {AUDIO_CODEC_G726, 8000, "[Orvix3] G726 Audio Codec Decode\n", MakeG726},
    {AUDIO_CODEC_PCM, 8000, "[Orvix3] PCM Audio Codec Decode\n", MakePcm},
    {AUDIO_CODEC_G726_DVR, 8000, "[Orvix3] G726-DVR Audio Codec Decode\n", MakeG726Dvr},
    {AUDIO_CODEC_IMA_ADPCM, 8000, "[Orvix3] IMA-ADPCM Audio Codec Decode\n", MakeImaAdpcm},
    {AUDIO_CODEC_G723, 16000, "[Orvix3] G723 Audio Codec Decode\n", MakeG723},
    {AUDIO_CODEC_G723_PEMU, 8000, "[Orvix3] G723-Pemu Audio Codec Decode\n", MakeG723},
    {AUDIO_CODEC_RAW, 16000, "[Orvix3] RAW Audio Codec Decode\n", MakeRaw},
    {AUDIO_CODEC_DVI4, 16000, "[Orvix3] DVI4 Audio Codec Decode\n", MakeDvi4},
    {AUDIO_CODEC_G711U, 8000, "[Orvix3] G711U Audio Codec Decode\n", MakeG711U},
    {AUDIO_CODEC_G726_KESH, 8000, "[Orvix3] G726-Kesh Audio Codec Decode\n", MakeG726},
    {AUDIO_CODEC_G711_CAM, 8000, "[Orvix3] G711-Cam Audio Codec Decode\n", MakeG711Cam},
};

// Both MPEG-4 ids, VIDEO_CODEC_MPEG4 and VIDEO_CODEC_MPEG4_ALT, build this same class.
CVideoDecoder* MakeIppMpeg4() { return new (std::nothrow) CIppMpeg4Decoder(); }
CVideoDecoder* MakePenta() { return new (std::nothrow) CPentaDecoder(); }

const VideoDecoderEntry kVideoTable[] = {
    {VIDEO_CODEC_MJPEG, CreateMjpegDecoder},
    {VIDEO_CODEC_MPEG4, MakeIppMpeg4},
    {VIDEO_CODEC_MPEG4_PENTA, MakePenta},
    {VIDEO_CODEC_MPEG4_ALT, MakeIppMpeg4},
    {VIDEO_CODEC_H264, CreateH264Decoder},
    {VIDEO_CODEC_H264_NR, CreateH264NRDecoder},
};

// Null means CreateAudioRenderer builds the default renderer.
std::atomic<CAudioRenderer* (*)(HWND)> g_audioRendererOverride{nullptr};

// The override is split over two atomics. SetVideoDecoderOverride stores create before codec, so a
// reader that sees the new codec id also sees its factory.
std::atomic<int> g_overrideCodec{0};
std::atomic<CVideoDecoder* (*)()> g_overrideCreate{nullptr};

}  // namespace

// count may be null. The element count is taken from sizeof, so it follows the table's rows.
const VideoDecoderEntry* VideoDecoderTable(size_t* count) {
    if (count) *count = sizeof kVideoTable / sizeof kVideoTable[0];
    return kVideoTable;
}

const AudioDecoderEntry* AudioDecoderTable(size_t* count) {
    if (count) *count = sizeof kAudioTable / sizeof kAudioTable[0];
    return kAudioTable;
}

CVideoDecoder* CreateVideoDecoderForCodec(int codec) {
    try {
        // Codec 0 never matches here, which is why passing 0 clears the override. An override
        // whose create is null refuses its id outright, without falling back to the table.
        if (codec != 0 && codec == g_overrideCodec.load()) {
            auto create = g_overrideCreate.load();
            return create ? create() : nullptr;
        }
        // The surrounding try also covers exceptions thrown by table factories that are not this
        // file's nothrow makers.
        for (const VideoDecoderEntry& e : kVideoTable)
            if (e.codec == codec) return e.create();
    } catch (...) {
    }
    return nullptr;
}

const AudioDecoderEntry* FindAudioDecoderEntry(int codec) {
    for (const AudioDecoderEntry& e : kAudioTable)
        if (e.codec == codec) return &e;
    return nullptr;
}

// An entry with no factory yields nullptr, which OpenAudio treats as a failure to open.
CAudioDecoder* CreateAudioDecoder(const AudioDecoderEntry& entry) { return entry.create ? entry.create() : nullptr; }

void SetVideoDecoderOverride(int codec, CVideoDecoder* (*create)()) {
    g_overrideCreate.store(create);
    g_overrideCodec.store(codec);
}

// An exception from either the override or the default factory becomes nullptr.
CAudioRenderer* CreateAudioRenderer(HWND wnd) {
    try {
        if (auto create = g_audioRendererOverride.load()) return create(wnd);
        return MakeDefaultAudioRenderer(wnd);
    } catch (...) {
        return nullptr;
    }
}

void SetAudioRendererOverride(CAudioRenderer* (*create)(HWND)) { g_audioRendererOverride.store(create); }
