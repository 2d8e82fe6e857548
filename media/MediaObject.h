#pragma once
// The media object behind an HMEDIA: one per video window. It picks and
// rebuilds the video decoder, decodes into its own picture buffer, draws
// through the shared video renderer with the on-screen text items, and
// decodes audio packets into PCM for its audio renderer.
#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "media/Media.h"
#include "media/Osd.h"
#include "platform/WinTypes.h"

class CVideoDecoder;
class CH264RunDecoder;
class CVideoRenderer;
class CAudioDecoder;
class CAudioRenderer;

class CMedia {
public:
    CMedia(HWND hVideoWnd, HWND hMainWnd, int slot);
    virtual ~CMedia();
    CMedia(const CMedia&) = delete;
    CMedia& operator=(const CMedia&) = delete;

    int DecodeVideo(const BYTE* data, int len, int width, int height, int frameType, int codec, int frameIndex,
                    BYTE** ppPicture, int* pnPictureSize);
    // DecodeVideo into the caller's block of capacity bytes instead of a new one.
    int DecodeVideoInto(const BYTE* data, int len, int width, int height, int frameType, int codec, int frameIndex,
                        BYTE* picture, size_t capacity, int* pnPictureSize, uint32_t tag = 0,
                        uint32_t* pnPictureTag = nullptr);
    // A picture the video decoder holds back (MediaDrainVideo).
    int DrainVideoInto(BYTE* picture, size_t capacity, int* pnPictureSize, uint32_t* pnPictureTag);
    // The video decoder took the last frame given to it, picture or not; it
    // holds pictures back.
    bool VideoFrameTaken() const;
    bool VideoPicturesHeld() const;
    int DrawDecodedVideo(const BYTE* pixels, int len, int width, int height, int codec);
    // Reverse play's runs (MediaRunDecodeVideo and the calls after it).
    int RunDecodeVideo(const BYTE* data, int len, int width, int height, int frameType, int codec,
                       int frameIndex, BYTE* picture, size_t capacity, int* pnPictureSize, int* pnShown = nullptr);
    // Frames of the run fed and not yet decoded (waiting up to waitMs for none).
    int RunFramesLeft(int waitMs);
    void RunFinish();
    void RunCancel();
    int DrawKeptVideo(const BYTE* pixels, int len, int width, int height, int codec);
    void ShowLastVideo();
    void FillVideo(COLORREF colour);
    void SetDisplayRect(const RECT& rc);
    int CreateVideoRenderer();
    int CreateVideoDecoder(int codec, int width, int height, int codecToStore);
    // Opens the sound output and decoder for codec (kept when already open for it).
    int OpenAudio(int codec);
    int DecodeAudio(const BYTE* data, int len, int codec);
    int ResetAudio(BOOL silence);
    OsdId SetOsdText(COLORREF colour, OsdId id, const char* text, BOOL visible, int x, int y, int width, int height);
    void RemoveOsd(OsdId id);

    // Volume of the audio renderer (0 without one).
    int GetVolume() const;
    // MEDIA_OK, or MEDIA_ERR_NO_AUDIO_RENDERER.
    int SetVolume(int volume);
    // The snapshot image of this object's slot, or nullptr.
    BYTE* GetSnapshot();

    // Items of the on-screen display, for inspection.
    size_t OsdItemCount();
    bool GetOsdItem(OsdId id, OsdItem* copyOut);

    std::atomic<BOOL> m_bNoPicture{TRUE};
    const HWND m_hVideoWnd;
    const HWND m_hMainWnd;
    const int m_nSlot;
    CVideoDecoder* m_pVideoDecoder = nullptr;
    CVideoRenderer* m_pVideoRenderer = nullptr;
    CAudioDecoder* m_pAudioDecoder = nullptr;
    CAudioRenderer* m_pAudioRenderer = nullptr;
    // Picture buffer the decoder writes into, and the size it was allocated with.
    std::unique_ptr<BYTE[]> m_pFrameBuffer;
    size_t m_nFrameBufferSize = 0;
    int m_nFrameBytes = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nPixelFormat = 0;
    // Copy of the last decoded picture, and its allocation size.
    std::unique_ptr<BYTE[]> m_pLastFrame;
    size_t m_nLastFrameSize = 0;
    int m_nLastFrameIndex = 0;
    int m_nVideoCodec = 0;
    int m_nAudioCodec = 0;
    RECT m_rcDisplay{};
    std::recursive_mutex m_csDecode;
    std::recursive_mutex m_csOsd;
    std::atomic<BOOL> m_bDeinterlace{FALSE};
    std::list<std::unique_ptr<OsdItem>> m_OsdList;
    BOOL m_bPictureShown = FALSE;
    std::atomic<BOOL> m_bDrawFromMemory{FALSE};
    // Volume last given to the audio renderer (it starts at 50).
    std::atomic<int> m_nVolume{50};
    // The renderer's decode surface holds a picture drawn by this object
    // (cleared by a fill); a redraw shows it.
    BOOL m_bHaveDrawn = FALSE;
    // Reverse play's runs: the H.264 decoder of its own, the frame index of
    // the last frame fed, and whether the run lost a picture.
    std::unique_ptr<CH264RunDecoder> m_pRunDecoder;
    int m_nRunIndex = 0;
    bool m_bRunBroken = true;
    int m_nRunShown = 0;  // pictures of a run of the other codecs
    bool m_bVideoTaken = false;  // the video decoder took the last frame given to it

private:
    // What a successful decode leaves for the sequence check and redraws.
    void NoteDecoded(int bytes, int frameIndex, int width, int height, int format);
    // Decoder check shared by decode and draw: rebuilds on codec, size or format change.
    int PrepareDecoder(int codec, int width, int height, bool* changed);
    void DrawOsdItems(bool allKinds);
    // The picture just put into the decode surface: scaled, its text drawn
    // over it, shown in the window.
    int PresentDrawn();
};

// The video renderers shared by media objects, one per main window.
size_t RendererListSize();

// Render slots: each media object takes the next one; creation past the
// renderer's last slot is refused.
int NextRenderSlot();
// Test seam: starts the slot counter again at 1; refused (false) while a
// media object is alive.
bool ResetRenderSlotsForTest();

// The media object of a live handle, or nullptr (for inspection in tests).
std::shared_ptr<CMedia> MediaObjectForHandle(HMEDIA hMedia);
