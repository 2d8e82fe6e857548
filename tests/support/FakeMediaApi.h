#pragma once
// A media library for engine tests: records every call, hands out decoded
// "pictures" that carry the compressed bytes they came from (so a draw can be
// traced back to its frame), and refuses out-of-sequence inter frames the way
// the real library does.
#include <cstdint>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "playback/MediaApi.h"

namespace testsupport {

class FakeMediaApi : public lumivo::IMediaApi {
public:
    struct Decode {
        int frameType = 0;
        int frameIndex = 0;
        int codec = 0;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> data;
        bool refused = false;  // out of sequence: nothing decoded
        const BYTE* target = nullptr;  // the caller's buffer (MediaDecodeVideoInto)
    };
    struct Draw {
        std::vector<uint8_t> pixels;  // empty for a draw without pixels
        const BYTE* source = nullptr;  // where the pixels were drawn from
        int len = 0;
        int width = 0;
        int height = 0;
        int codec = 0;
        std::vector<std::string> osd;  // the visible text items' texts, drawn over it
    };
    struct Audio {
        std::vector<uint8_t> data;
        int codec = 0;
    };
    struct OsdItem {
        std::string text;
        bool visible = false;
        int x = 0, y = 0, width = 0, height = 0;
        COLORREF colour = 0;
    };

    FakeMediaApi() = default;
    ~FakeMediaApi() override;

    // Knobs.
    HMEDIA createResult = 7;
    bool failDecodes = false;  // every decode gives no picture
    // The picture of a frame of an H.264 run is written this many frames
    // later (or at the run's end), as the library's decoding of several
    // frames at once gives them; other codecs' at once.
    int runDelay = 3;
    bool hasAudioOutput = true;
    // A snapshot image to hand out whatever was drawn (empty: only after a picture).
    std::vector<uint8_t> snapshot;
    // Bytes of each decoded frame and drawn picture the records keep (the
    // first ones; a test of large recordings needs only a picture's mark).
    size_t recordBytes = SIZE_MAX;

    // Snapshots of what was recorded.
    std::vector<std::string> Calls() const;
    int CountCalls(const std::string& name) const;
    // Video decode calls of either kind (a new block, or the caller's buffer).
    int VideoDecodeCalls() const;
    std::vector<Decode> Decodes() const;
    std::vector<Draw> Draws() const;
    // Each redraw of the last picture (MediaShowLastVideo): the visible text
    // items' texts drawn over it.
    std::vector<std::vector<std::string>> Redraws() const;
    std::vector<Audio> AudioPackets() const;
    // The codecs the sound output was opened for, in order.
    std::vector<int> AudioOpens() const;
    std::map<OsdId, OsdItem> OsdItems() const;
    RECT DisplayRect() const;
    int Volume() const;
    bool Deinterlace() const;
    // Picture blocks handed out and not yet freed, and the most at once.
    int LiveBlocks() const;
    int PeakLiveBlocks() const;
    void ClearRecords();

    HMEDIA MediaCreate(HWND hVideoWnd, HWND hMainWnd) override;
    void MediaDestroy(HMEDIA hMedia) override;
    int MediaDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType, int codec,
                         int frameIndex, BYTE** ppPicture, int* pnPictureSize) override;
    // Writes the frame's bytes into the caller's buffer (nothing when they do not fit).
    int MediaDecodeVideoInto(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                             int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) override;
    int MediaDrawDecodedVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height, int codec) override;
    // A run writes the frame's bytes as its picture, runDelay frames later.
    int MediaRunDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType, int codec,
                            int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) override;
    void MediaRunFinish(HMEDIA hMedia) override;
    void MediaRunCancel(HMEDIA hMedia) override;
    int MediaDrawKeptVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height, int codec) override;
    // Frames of the run whose pictures are not written yet.
    size_t RunPending() const;
    void MediaShowLastVideo(HMEDIA hMedia) override;
    void MediaFillVideo(HMEDIA hMedia, COLORREF colour) override;
    void MediaSetDisplayRect(HMEDIA hMedia, RECT rect) override;
    void MediaSetDrawFromMemory(HMEDIA hMedia, BOOL on) override;
    void MediaSetVolume(HMEDIA hMedia, int volume) override;
    int MediaGetVolume(HMEDIA hMedia) override;
    void MediaSetDeinterlace(HMEDIA hMedia, BOOL on) override;
    OsdId MediaAddOsdText(HMEDIA hMedia, const char* text, int y, BOOL visible) override;
    OsdId MediaSetOsdText(HMEDIA hMedia, OsdId id, const char* text, BOOL visible, int x, int y, int width,
                          int height, COLORREF colour) override;
    void MediaRemoveOsd(HMEDIA hMedia, OsdId id) override;
    int MediaOpenAudio(HMEDIA hMedia, int codec) override;
    int MediaDecodeAudio(HMEDIA hMedia, const BYTE* data, int len, int codec) override;
    // Noted among the calls, in order with the audio packets.
    int MediaResetAudio(HMEDIA hMedia, BOOL silence) override;
    int MediaGetSnapshot(HMEDIA hMedia, BYTE** ppBmp) override;
    void MediaFreeBuffer(BYTE* block) override;

private:
    void Note(const std::string& call);
    std::vector<std::string> VisibleOsdTexts() const;  // under mutex_
    // Records a decode; false when nothing is decoded (no handle, out of
    // sequence, failing, no data, a size the library refuses, no buffer).
    bool Decoded(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                 int frameIndex, const BYTE* target, bool intoBuffer);

    int NoteDraw(const char* call, HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec);
    struct RunFrame {
        BYTE* picture = nullptr;
        int capacity = 0;
        int* size = nullptr;
        std::vector<uint8_t> data;
    };
    void WriteRunFront();  // under mutex_

    mutable std::mutex mutex_;
    std::deque<RunFrame> run_;
    int runIndex_ = 0;
    bool runBroken_ = true;
    std::vector<std::string> calls_;
    std::vector<Decode> decodes_;
    std::vector<Draw> draws_;
    std::vector<std::vector<std::string>> redraws_;
    std::vector<Audio> audio_;
    std::vector<int> audioOpened_;
    std::map<OsdId, OsdItem> osd_;
    OsdId nextOsd_ = 1;
    RECT displayRect_{};
    int volume_ = 50;
    bool deinterlace_ = false;
    int lastIndex_ = -1;  // frame index of the last decoded frame
    bool hadPicture_ = false;
    std::map<const BYTE*, size_t> live_;
    int peakLive_ = 0;
};

}  // namespace testsupport
