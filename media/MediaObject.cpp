/*
 * Implements the per-window media object. Objects share one video renderer per main window through
 * a reference-counted registry, and each draws into its own slot of that renderer. A video decoder
 * is built, and rebuilt when the codec, size or pixel format changes, in PrepareDecoder. Decoded
 * pictures either go straight into the renderer's decode surface or pass through memory buffers,
 * and are then shown by PresentDrawn. H.264 runs are handed to CH264RunDecoder; runs of the other
 * codecs reuse DecodeVideoInto, and m_bRunBroken records whether their references are still
 * intact. Audio opens its renderer and decoder lazily per codec, and the on-screen items live in a
 * list guarded by m_csOsd.
 */
#include "media/MediaObject.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "media/AudioDecoder.h"
#include "media/AudioRenderer.h"
#include "media/H264Decoder.h"
#include "media/MediaFactory.h"
#include "media/VideoDecoder.h"
#include "media/VideoRenderer.h"
#include "platform/Debug.h"

using namespace lumivo;

namespace {


// The shared video renderers with the main window each serves.
struct RendererRegistry {
    // Guards both the list and every listed renderer's m_nRefCount.
    std::mutex mutex;
    std::list<CVideoRenderer*> renderers;
};

RendererRegistry& Renderers() {
    static RendererRegistry* registry = new RendererRegistry;  // outlives static media objects
    return *registry;
}

// Takes a reference on the renderer of hMainWnd, making one when there is none.
CVideoRenderer* AcquireRenderer(HWND hMainWnd) {
    RendererRegistry& reg = Renderers();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Renderers are matched by main window. Each match adds one reference, which a later
    // ReleaseRenderer gives back.
    for (CVideoRenderer* r : reg.renderers) {
        if (r->GetMainWindow() == hMainWnd) {
            ++r->m_nRefCount;
            return r;
        }
    }
    CVideoRenderer* r = nullptr;
    // If push_back throws, the new renderer is deleted; a failed allocation returns nullptr and
    // the media object is left without a renderer.
    try {
        r = new (std::nothrow) CD2DVideoRenderer(hMainWnd);
        if (r == nullptr) return nullptr;
        reg.renderers.push_back(r);
    } catch (...) {
        delete r;
        return nullptr;
    }
    // This still runs under the registry lock, and Init's status is not checked here; the
    // increment counts this caller's reference.
    r->Init();
    ++r->m_nRefCount;
    return r;
}

// A null renderer is ignored. Only a renderer found in the registry loses a reference, and it is
// removed once its count falls to 0 or below.
void ReleaseRenderer(CVideoRenderer* renderer) {
    if (renderer == nullptr) return;
    RendererRegistry& reg = Renderers();
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        for (auto it = reg.renderers.begin(); it != reg.renderers.end(); ++it) {
            if (*it != renderer) continue;
            if (--renderer->m_nRefCount <= 0) {
                reg.renderers.erase(it);
                last = true;
            }
            break;
        }
    }
    // The delete happens after the lock is released, so the renderer's destructor runs without the
    // registry mutex held.
    if (last) delete renderer;
}

// Makes buf hold exactly size bytes, keeping it when it already does.
bool EnsureBuffer(std::unique_ptr<BYTE[]>& buf, size_t& allocated, size_t size, bool zero) {
    // Only an exact size match reuses the buffer; any other size frees it first, so after a failed
    // allocation buf is empty and allocated is 0. For example, going from 640 x 480 x 4 = 1228800
    // bytes to 320 x 240 frees that block and allocates 307200. zero applies only to a new block:
    // a reused block keeps its old contents.
    if (buf && allocated == size) return true;
    buf.reset();
    allocated = 0;
    BYTE* p = new (std::nothrow) BYTE[size];
    if (p == nullptr) return false;
    if (zero) std::memset(p, 0, size);
    buf.reset(p);
    allocated = size;
    return true;
}

// Both sides must lie in 1..kMaxPictureSide inclusive, so zero and negative sizes are refused
// before any size is multiplied.
bool PictureSizeValid(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

}  // namespace

// Number of shared renderers currently registered, read under the registry lock.
size_t RendererListSize() {
    RendererRegistry& reg = Renderers();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.renderers.size();
}

// Objects created with the same main window share one renderer, and each registers its own video
// window for its slot. The audio renderer is made at once; if that fails, the pointer stays null
// and OpenAudio tries again.
CMedia::CMedia(HWND hVideoWnd, HWND hMainWnd, int slot)
    : m_hVideoWnd(hVideoWnd), m_hMainWnd(hMainWnd), m_nSlot(slot) {
    m_pVideoRenderer = AcquireRenderer(hMainWnd);
    if (m_pVideoRenderer) m_pVideoRenderer->SetSlotWindow(m_nSlot, m_hVideoWnd);
    m_pAudioRenderer = CreateAudioRenderer(m_hVideoWnd);
    if (m_pAudioRenderer) m_pAudioRenderer->Init();
}

// The on-screen list is cleared under its own lock first, and everything else is torn down under
// m_csDecode. Decoders are closed before they are deleted, and the video renderer is released
// rather than deleted because other objects may share it.
CMedia::~CMedia() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_csOsd);
        m_OsdList.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(m_csDecode);
    if (m_pVideoDecoder) {
        m_pVideoDecoder->Close();
        delete m_pVideoDecoder;
        m_pVideoDecoder = nullptr;
    }
    m_pRunDecoder.reset();
    ReleaseRenderer(m_pVideoRenderer);
    m_pVideoRenderer = nullptr;
    if (m_pAudioDecoder) {
        m_pAudioDecoder->Close();
        delete m_pAudioDecoder;
        m_pAudioDecoder = nullptr;
    }
    if (m_pAudioRenderer) {
        m_pAudioRenderer->Release();
        delete m_pAudioRenderer;
        m_pAudioRenderer = nullptr;
    }
    m_pFrameBuffer.reset();
    m_pLastFrame.reset();
}

// Returns 0 at once when a renderer exists. Otherwise it builds one keyed to the video window and
// registers it with one reference, so the destructor's ReleaseRenderer can drop it. The renderer
// is kept even when Init fails; that call returns 1, and the next call returns 0.
int CMedia::CreateVideoRenderer() {
    if (m_pVideoRenderer) return 0;
    CD2DVideoRenderer* r = new (std::nothrow) CD2DVideoRenderer(m_hVideoWnd);
    if (r == nullptr) return 1;
    const int init = r->Init();
    {
        RendererRegistry& reg = Renderers();
        std::lock_guard<std::mutex> lock(reg.mutex);
        try {
            reg.renderers.push_back(r);
        } catch (...) {
            delete r;
            return 1;
        }
        ++r->m_nRefCount;
    }
    r->SetSlotWindow(m_nSlot, m_hVideoWnd);
    m_pVideoRenderer = r;
    return init == MEDIA_OK ? 0 : 1;
}

// The old decoder is closed and deleted before the new one is made. On failure m_pVideoDecoder is
// null while m_nVideoCodec keeps the old id, so the next PrepareDecoder sees no decoder and tries
// again. Init receives the renderer's pixel format, or PIXFMT_NONE when there is no renderer.
int CMedia::CreateVideoDecoder(int codec, int width, int height, int codecToStore) {
    const int format = m_pVideoRenderer ? m_pVideoRenderer->GetPixelFormat() : PIXFMT_NONE;
    if (m_pVideoDecoder) {
        m_pVideoDecoder->Close();
        delete m_pVideoDecoder;
        m_pVideoDecoder = nullptr;
    }
    m_pVideoDecoder = CreateVideoDecoderForCodec(codec);
    if (m_pVideoDecoder == nullptr) return 1;
    m_pVideoDecoder->Init(width, height, format);
    m_nVideoCodec = codecToStore;
    return 0;
}

// The decoder is rebuilt when there is none, when the codec id differs, or when *changed is set.
// Clearing m_bPictureShown makes ShowLastVideo paint grey rather than redraw a picture from the
// discarded decoder. Deinterlacing and the slot's noise level are applied on every call, so a
// setting changed between frames takes effect with the next frame.
int CMedia::PrepareDecoder(int codec, int width, int height, bool* changed) {
    const int format = m_pVideoRenderer ? m_pVideoRenderer->GetPixelFormat() : PIXFMT_NONE;
    // A decoder that follows its stream's size changes keeps what it holds
    // across them.
    *changed = m_pVideoDecoder != nullptr &&
               (m_pVideoDecoder->GetPixelFormat() != format ||
                (!m_pVideoDecoder->FollowsStreamSize() && m_pVideoDecoder->IsSizeChanged(width, height)));
    if (m_pVideoDecoder == nullptr || codec != m_nVideoCodec || *changed) {
        m_bPictureShown = FALSE;
        if (CreateVideoDecoder(codec, width, height, codec) != 0) return MEDIA_ERR_VIDEO_DECODER;
    }
    m_pVideoDecoder->SetDeinterlace(m_bDeinterlace.load());
    m_pVideoDecoder->SetNoiseLevel(m_pVideoRenderer ? m_pVideoRenderer->GetNoiseLevel(m_nSlot) : 0);
    return MEDIA_OK;
}

int CMedia::DecodeVideo(const BYTE* data, int len, int width, int height, int frameType, int codec, int frameIndex,
                        BYTE** ppPicture, int* pnPictureSize) {
    // Cleared first so that a call refused before decoding reports the frame as not taken.
    m_bVideoTaken = false;
    if (data == nullptr || len < 1) return MEDIA_ERR_NO_VIDEO_DATA;
    if (!PictureSizeValid(width, height)) return MEDIA_ERR_INVALID_SIZE;
    if (CreateVideoRenderer() != 0) return MEDIA_ERR_RENDERER_CREATE;
    const int format = m_pVideoRenderer ? m_pVideoRenderer->GetPixelFormat() : PIXFMT_NONE;
    bool changed = false;
    if (int st = PrepareDecoder(codec, width, height, &changed); st != MEDIA_OK) return st;

    // Direct path: used for every codec but MJPEG unless drawing from memory. The picture stays in
    // the renderer's surface, so *ppPicture and *pnPictureSize are left untouched. The surface is
    // unlocked only when the lock returned one.
    if (!m_bDrawFromMemory.load() && codec != VIDEO_CODEC_MJPEG) {
        // Direct path: decode straight into the renderer's decode surface.
        int pitch = 0;
        size_t capacity = 0;
        BYTE* surface = m_pVideoRenderer->LockDecodeSurfaceBuffer(m_nSlot, width, height, &pitch, &capacity);
        int bytes = 0;
        int st = MEDIA_ERR_VIDEO_DECODE;
        if (surface != nullptr) {
            st = m_pVideoDecoder->Decode(data, len, width, height, frameType, pitch, surface, &bytes, capacity);
            m_bVideoTaken = m_pVideoDecoder->TookFrame();
            m_pVideoRenderer->UnlockDecodeSurfaceBuffer(m_nSlot);
        }
        // A decode that reports MEDIA_OK but no bytes also counts as a failure.
        if (st != MEDIA_OK || bytes < 1) {
            DebugPrintf("[Orvix3] Video Decode Error! - Video %d\n", st);
            return MEDIA_ERR_VIDEO_DECODE;
        }
        NoteDecoded(bytes, frameIndex, width, height, format);
        m_bPictureShown = TRUE;
        m_bHaveDrawn = TRUE;
        return MEDIA_OK;
    }

    // Memory path. The buffer always holds width x height x 4 bytes of the
    // current picture size, whatever happened to the decoder before.
    const size_t need = size_t(width) * size_t(height) * 4;
    // On a failed decode below, the buffer is freed, so the next frame allocates it afresh.
    if (!EnsureBuffer(m_pFrameBuffer, m_nFrameBufferSize, need, false)) return MEDIA_ERR_BUFFER;
    int bytes = 0;
    const int st =
        m_pVideoDecoder->Decode(data, len, width, height, frameType, 0, m_pFrameBuffer.get(), &bytes, need);
    m_bVideoTaken = m_pVideoDecoder->TookFrame();
    if (st != MEDIA_OK || bytes < 1) {
        DebugPrintf("[Orvix3] Video Decode Error! - Memory %d\n", st);
        m_pFrameBuffer.reset();
        m_nFrameBufferSize = 0;
        return MEDIA_ERR_VIDEO_DECODE;
    }
    // The byte count is clamped so that the copies below never read past the buffer.
    if (size_t(bytes) > need) bytes = int(need);
    NoteDecoded(bytes, frameIndex, width, height, format);
    // m_pLastFrame is zero-filled only when it is newly allocated; it keeps the latest picture's
    // bytes.
    if (!EnsureBuffer(m_pLastFrame, m_nLastFrameSize, need, true)) return MEDIA_ERR_BUFFER;
    std::memcpy(m_pLastFrame.get(), m_pFrameBuffer.get(), size_t(bytes));
    // The caller's block always holds width x height x 4 bytes, and the part after the valid count
    // is zeroed. For example, a decoder that reports 614400 bytes of a 1228800-byte block leaves
    // 614400 zero bytes at the end.
    BYTE* out = new (std::nothrow) BYTE[need];
    if (out == nullptr) return MEDIA_ERR_BUFFER;
    std::memcpy(out, m_pLastFrame.get(), size_t(bytes));
    std::memset(out + bytes, 0, need - size_t(bytes));
    // With no ppPicture, the block is freed, but *pnPictureSize is still set. This path does not
    // set m_bHaveDrawn.
    if (ppPicture) {
        *ppPicture = out;
    } else {
        delete[] out;
    }
    if (pnPictureSize) *pnPictureSize = bytes;
    m_bPictureShown = TRUE;
    return MEDIA_OK;
}

// Records the last picture's size, format and frame index; FillVideo zeroes them.
void CMedia::NoteDecoded(int bytes, int frameIndex, int width, int height, int format) {
    m_nFrameBytes = bytes;
    m_nLastFrameIndex = frameIndex;
    m_nWidth = width;
    m_nHeight = height;
    m_nPixelFormat = format;
}

int CMedia::DecodeVideoInto(const BYTE* data, int len, int width, int height, int frameType, int codec,
                            int frameIndex, BYTE* picture, size_t capacity, int* pnPictureSize, uint32_t tag,
                            uint32_t* pnPictureTag) {
    m_bVideoTaken = false;
    if (data == nullptr || len < 1) return MEDIA_ERR_NO_VIDEO_DATA;
    if (!PictureSizeValid(width, height)) return MEDIA_ERR_INVALID_SIZE;
    if (picture == nullptr || capacity == 0) return MEDIA_ERR_INVALID_PARAM;
    if (CreateVideoRenderer() != 0) return MEDIA_ERR_RENDERER_CREATE;
    const int format = m_pVideoRenderer ? m_pVideoRenderer->GetPixelFormat() : PIXFMT_NONE;
    bool changed = false;
    if (int st = PrepareDecoder(codec, width, height, &changed); st != MEDIA_OK) return st;

    // The caller keeps the picture: the decoder writes it where it will be
    // drawn from, without the picture buffer and last-frame copies. A buffer
    // that cannot take the whole picture gets none of it.
    const int need = FrameBytesForFormat(format, width, height);
    // When FrameBytesForFormat gives 0 or less, this check is skipped and only the decoder's own
    // capacity bound applies.
    if (need > 0 && capacity < size_t(need)) return MEDIA_ERR_VIDEO_DECODE;
    int bytes = 0;
    // The tag is handed to the decoder before Decode, and PictureTag is read after it, because the
    // picture written may belong to an earlier frame.
    m_pVideoDecoder->SetFrameTag(tag);
    const int st = m_pVideoDecoder->Decode(data, len, width, height, frameType, 0, picture, &bytes, capacity);
    m_bVideoTaken = m_pVideoDecoder->TookFrame();
    if (st != MEDIA_OK || bytes < 1 || size_t(bytes) > capacity) {
        // Decoders that hold pictures back often write nothing for a frame, so the debug line is
        // skipped for them.
        if (!m_pVideoDecoder->HoldsPictures()) DebugPrintf("[Orvix3] Video Decode Error! - Memory %d\n", st);
        return MEDIA_ERR_VIDEO_DECODE;
    }
    // The picture may be an earlier frame's, of another size.
    int pictureWidth = width, pictureHeight = height;
    // PictureSize may replace width and height with those of the earlier frame whose picture this
    // is.
    m_pVideoDecoder->PictureSize(&pictureWidth, &pictureHeight);
    NoteDecoded(bytes, frameIndex, pictureWidth, pictureHeight, format);
    if (pnPictureSize) *pnPictureSize = bytes;
    if (pnPictureTag) *pnPictureTag = m_pVideoDecoder->PictureTag();
    m_bPictureShown = TRUE;
    return MEDIA_OK;
}

// With no decoder there is nothing held, so this returns MEDIA_ERR_VIDEO_DECODE. Pitch 0 asks for
// a packed picture, and the outputs are written only on success.
int CMedia::DrainVideoInto(BYTE* picture, size_t capacity, int* pnPictureSize, uint32_t* pnPictureTag) {
    if (m_pVideoDecoder == nullptr) return MEDIA_ERR_VIDEO_DECODE;
    int bytes = 0;
    const int st = m_pVideoDecoder->Drain(0, picture, &bytes, capacity);
    if (st != MEDIA_OK || bytes < 1 || size_t(bytes) > capacity) return MEDIA_ERR_VIDEO_DECODE;
    if (pnPictureSize) *pnPictureSize = bytes;
    if (pnPictureTag) *pnPictureTag = m_pVideoDecoder->PictureTag();
    m_bPictureShown = TRUE;
    return MEDIA_OK;
}

bool CMedia::VideoFrameTaken() const { return m_bVideoTaken; }

// True only when the last Decode took the frame and the decoder holds pictures back; this is what
// *pbHeld reports.
bool CMedia::VideoPicturesHeld() const { return m_bVideoTaken && m_pVideoDecoder != nullptr && m_pVideoDecoder->HoldsPictures(); }

int CMedia::RunDecodeVideo(const BYTE* data, int len, int width, int height, int frameType, int codec,
                           int frameIndex, BYTE* picture, size_t capacity, int* pnPictureSize, int* pnShown) {
    const bool key = frameType == MEDIA_FRAME_KEY;
    if (codec == VIDEO_CODEC_H264) {
        // Kept in the decoder's own planes, decoded on several threads. A
        // change of deinterlacing takes effect from the next key frame.
        if (data == nullptr || len < 1 || !PictureSizeValid(width, height)) {
            // A refused frame breaks the current H.264 run, so none of the later frames' pictures
            // is written.
            if (m_pRunDecoder) m_pRunDecoder->Break();
            return data == nullptr || len < 1 ? MEDIA_ERR_NO_VIDEO_DATA : MEDIA_ERR_INVALID_SIZE;
        }
        const BOOL deinterlace = m_bDeinterlace.load();
        if (key) {
            if (!m_pRunDecoder) m_pRunDecoder.reset(new (std::nothrow) CH264RunDecoder());
            if (!m_pRunDecoder) return MEDIA_ERR_VIDEO_DECODER;
            // A key frame reopens the decoder only when it does not fit the size and
            // deinterlacing; a non-key frame is checked against size alone, and a mismatch breaks
            // the run.
            if (!m_pRunDecoder->Fits(width, height, deinterlace) && !m_pRunDecoder->Open(width, height, deinterlace))
                return MEDIA_ERR_VIDEO_DECODER;
            m_pRunDecoder->StartRun();
        } else if (!m_pRunDecoder || !m_pRunDecoder->Fits(width, height)) {
            if (m_pRunDecoder) m_pRunDecoder->Break();
            return MEDIA_ERR_VIDEO_DECODE;  // nothing of this size to refer to
        }
        // Feed may write the picture later, on the decoder's threads.
        return m_pRunDecoder->Feed(data, len, picture, capacity, pnPictureSize, pnShown) ? MEDIA_OK
                                                                                         : MEDIA_ERR_VIDEO_DECODE;
    }
    // The other codecs decode at once, into the display's format.
    if (key) {
        // A key frame starts a fresh run for the other codecs. After a break, every non-key frame
        // is refused until the next key frame.
        m_bRunBroken = false;
        m_nRunShown = 0;
    }
    if (m_bRunBroken) return MEDIA_ERR_VIDEO_DECODE;
    BYTE* target = picture;
    size_t room = capacity;
    if (target == nullptr) {
        // Only the reference of later frames: into the object's own buffer.
        const size_t need = PictureSizeValid(width, height) ? size_t(width) * size_t(height) * 4 : 0;
        if (need == 0 || !EnsureBuffer(m_pFrameBuffer, m_nFrameBufferSize, need, false)) {
            m_bRunBroken = true;
            return need == 0 ? MEDIA_ERR_INVALID_SIZE : MEDIA_ERR_BUFFER;
        }
        target = m_pFrameBuffer.get();
        room = need;
    }
    int bytes = 0;
    // Tag and tag output take their defaults here; a failure marks the run broken.
    const int st = DecodeVideoInto(data, len, width, height, frameType, codec, frameIndex, target, room, &bytes);
    if (st != MEDIA_OK) {
        m_bRunBroken = true;
        return st;
    }
    if (picture != nullptr && pnPictureSize != nullptr) *pnPictureSize = bytes;
    // m_nRunShown counts every decoded frame, including frames with no picture, so positions skip
    // those frames. For example: a key frame with a picture gets 0, a reference-only frame
    // advances the count to 1 without a write, and the third frame gets 2.
    if (picture != nullptr && pnShown != nullptr) *pnShown = m_nRunShown;
    ++m_nRunShown;
    return MEDIA_OK;
}

int CMedia::RunFramesLeft(int waitMs) {
    // The other codecs decode as they are fed.
    return m_pRunDecoder ? int(m_pRunDecoder->FramesLeft(waitMs)) : 0;
}

void CMedia::RunFinish() {
    if (m_pRunDecoder) m_pRunDecoder->Finish();
    // Marks the run broken after finishing, so a run of another codec must restart at a key frame;
    // RunCancel does the same.
    m_bRunBroken = true;
}

void CMedia::RunCancel() {
    if (m_pRunDecoder) m_pRunDecoder->Cancel();
    m_bRunBroken = true;
}

int CMedia::DrawKeptVideo(const BYTE* pixels, int len, int width, int height, int codec) {
    // Kept pictures of other codecs are already in the display's format, so they take
    // DrawDecodedVideo's path.
    if (codec != VIDEO_CODEC_H264) return DrawDecodedVideo(pixels, len, width, height, codec);
    m_bNoPicture = FALSE;
    if (!PictureSizeValid(width, height)) return MEDIA_ERR_INVALID_SIZE;
    if (CreateVideoRenderer() != 0) return MEDIA_ERR_RENDERER_CREATE;
    bool changed = false;
    if (int st = PrepareDecoder(codec, width, height, &changed); st != MEDIA_OK) return st;
    // The planes become the display's format as they go into the decode surface.
    const size_t need = Yv12PictureBytes(width, height);
    if (pixels == nullptr || len < 1 || size_t(len) < need) {
        DebugPrintf("[Orvix3] Draw Decoded Video Error! %d\n", MEDIA_ERR_BUFFER);
        return MEDIA_ERR_VIDEO_DRAW;
    }
    // The planes are laid out as Y, then V, then U. For 641 x 481, cw = 321 and ch = 241; V starts
    // at byte 308321 and U at 308321 + 77361.
    const size_t cw = (size_t(width) + 1) / 2, ch = (size_t(height) + 1) / 2;
    const BYTE* y = pixels;
    const BYTE* v = y + size_t(width) * size_t(height);
    const BYTE* u = v + cw * ch;
    // The renderer takes U before V, with pitch width for Y and cw for the chroma planes.
    const int st = m_pVideoRenderer->DrawDecodedPlanes(m_nSlot, y, u, v, width, int(cw), width, height);
    if (st != MEDIA_OK) {
        DebugPrintf("[Orvix3] Draw Decoded Video Error! %d\n", st);
        return MEDIA_ERR_VIDEO_DRAW;
    }
    return PresentDrawn();
}

// allKinds false draws only text items, as PresentDrawn needs; ShowLastVideo passes true to add
// rectangles and bitmaps. Only visible items of this object's slot are drawn.
void CMedia::DrawOsdItems(bool allKinds) {
    std::lock_guard<std::recursive_mutex> lock(m_csOsd);
    if (m_OsdList.empty()) {
        if (!allKinds) DebugOutput("OSD List size is Zero\n");
        return;
    }
    for (const auto& item : m_OsdList) {
        if (!item->visible || item->slot != m_nSlot) continue;
        if (item->kind == OSD_TEXT && item->text) {
            const OsdText& t = *item->text;
            m_pVideoRenderer->DrawOsdText(t.align, m_nSlot, t.text.data(), t.Length(), t.colour, t.x, t.y, t.width,
                                          t.height);
        } else if (allKinds && item->kind == OSD_RECT && item->rect) {
            const OsdRect& r = *item->rect;
            m_pVideoRenderer->DrawOsdRect(m_nSlot, r.x, r.y, r.width, r.height, r.colour, r.penWidth);
        } else if (allKinds && item->kind == OSD_BITMAP && item->bitmap) {
            m_pVideoRenderer->DrawOsdBitmap(m_nSlot, *item->bitmap);
        }
    }
}

int CMedia::DrawDecodedVideo(const BYTE* pixels, int len, int width, int height, int codec) {
    m_bNoPicture = FALSE;
    if (!PictureSizeValid(width, height)) return MEDIA_ERR_INVALID_SIZE;
    if (CreateVideoRenderer() != 0) return MEDIA_ERR_RENDERER_CREATE;
    bool changed = false;
    if (int st = PrepareDecoder(codec, width, height, &changed); st != MEDIA_OK) return st;

    // On the direct path the decode surface already holds the picture from DecodeVideo, so it is
    // only presented.
    if (m_bDrawFromMemory.load() || codec == VIDEO_CODEC_MJPEG) {
        const int st = m_pVideoRenderer->DrawDecodedImage(m_nSlot, pixels, len, width, height);
        if (st != MEDIA_OK) {
            DebugPrintf("[Orvix3] Draw Decoded Video Error! %d\n", st);
            return MEDIA_ERR_VIDEO_DRAW;
        }
    }
    return PresentDrawn();
}

// Steps run in order: off-screen image, status icons, on-screen text, front surface. On
// MEDIA_ERR_SURFACE the image and text are drawn once more and shown again.
int CMedia::PresentDrawn() {
    m_bPictureShown = TRUE;
    m_bHaveDrawn = TRUE;
    int st = m_pVideoRenderer->DrawOffscreenImage(m_nSlot);
    if (st != MEDIA_OK) {
        DebugPrintf("[Orvix3] Draw Offscreen Error! %d\n", st);
        return MEDIA_ERR_VIDEO_DRAW;
    }
    m_pVideoRenderer->DrawStatusIcons(m_nSlot);
    DrawOsdItems(false);
    st = m_pVideoRenderer->DrawFrontSurface(m_nSlot);
    if (st == MEDIA_ERR_SURFACE) {
        // The window changed size (a picture of another size is laid out
        // anew) and the off-screen surface was made again for it: the
        // picture is scaled into it and shown, not lost.
        DebugPrintf("[Orvix3] Draw Front Error! %d\n", st);
        st = m_pVideoRenderer->DrawOffscreenImage(m_nSlot);
        if (st == MEDIA_OK) {
            DrawOsdItems(false);
            st = m_pVideoRenderer->DrawFrontSurface(m_nSlot);
        }
    }
    if (st != MEDIA_OK) {
        DebugPrintf("[Orvix3] Draw Front Error! %d\n", st);
        return MEDIA_ERR_VIDEO_DRAW;
    }
    return MEDIA_OK;
}

void CMedia::ShowLastVideo() {
    if (m_pVideoRenderer == nullptr) return;
    // The decode surface still holds the last drawn picture; after a fill
    // (or before any draw) there is none to show.
    if (!m_bHaveDrawn) {
        // This check only returns early when drawing from memory with m_bNoPicture false; in every
        // other case it just logs and carries on.
        if (m_bDrawFromMemory.load() && !m_bNoPicture.load()) {
            DebugPrintf("[Orvix3] ShowLastVideo - DrawDecodedImage Error2 %d\n", MEDIA_ERR_BUFFER);
            return;
        }
        DebugPrintf("[Orvix3] ShowLastVideo - DrawDecodedImage Error3 %d\n", MEDIA_ERR_BUFFER);
    }
    if (!m_bPictureShown) {
        // 0x1F1F1F is the dark grey shown before any picture.
        FillVideo(0x1F1F1F);
        return;
    }
    int st = m_pVideoRenderer->DrawOffscreenImage(m_nSlot);
    if (st != MEDIA_OK) {
        DebugPrintf("[Orvix3] ShowLastVideo - DrawOffscreenImage Error %d\n", st);
        return;
    }
    m_pVideoRenderer->DrawStatusIcons(m_nSlot);
    DrawOsdItems(true);
    st = m_pVideoRenderer->DrawFrontSurface(m_nSlot);
    if (st != MEDIA_OK) DebugPrintf("[Orvix3] ShowLastVideo - DrawFrontSurface Error %d\n", st);
}

void CMedia::FillVideo(COLORREF colour) {
    if (m_pVideoRenderer == nullptr) return;
    // Clears the recorded picture facts and m_bHaveDrawn; m_bPictureShown is left as it was.
    m_nFrameBytes = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    m_nPixelFormat = 0;
    m_bHaveDrawn = FALSE;
    m_pVideoRenderer->FillSlotWindow(m_nSlot, colour);
}

void CMedia::SetDisplayRect(const RECT& rc) {
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // The renderer is touched only when the rect differs both from the cached one and from the
    // renderer's own rect for this slot.
    if (same(m_rcDisplay, rc)) return;
    m_rcDisplay = rc;
    if (m_pVideoRenderer && !same(m_pVideoRenderer->GetDisplayRect(m_nSlot), rc))
        m_pVideoRenderer->SetDisplayRect(m_nSlot, rc);
}

int CMedia::OpenAudio(int codec) {
    // The renderer is made here when construction failed to make one.
    if (m_pAudioRenderer == nullptr) {
        CAudioRenderer* r = CreateAudioRenderer(m_hVideoWnd);
        if (r == nullptr) return MEDIA_ERR_AUDIO_RENDERER;
        if (r->Init() != MEDIA_OK) {
            delete r;
            return MEDIA_ERR_AUDIO_RENDERER;
        }
        m_pAudioRenderer = r;
    }
    // The same codec with a live decoder keeps the open output; any other case drops the decoder
    // and stops output first.
    if (m_pAudioDecoder != nullptr && codec == m_nAudioCodec) return MEDIA_OK;
    const auto dropDecoder = [this] {
        if (m_pAudioDecoder) {
            m_pAudioDecoder->Close();
            delete m_pAudioDecoder;
            m_pAudioDecoder = nullptr;
        }
        m_pAudioRenderer->Stop();
    };
    dropDecoder();
    BOOL opened = FALSE;
    if (const AudioDecoderEntry* entry = FindAudioDecoderEntry(codec)) {
        m_pAudioDecoder = CreateAudioDecoder(*entry);
        DebugOutput(entry->logLine);
        // Output is opened as mono, at the entry's rate, with 16-bit samples. Both the decoder and
        // the output must succeed.
        opened = m_pAudioRenderer->Open(1, entry->sampleRate, 16);
    }
    if (m_pAudioDecoder != nullptr && opened) {
        m_pAudioDecoder->Init();
        m_nAudioCodec = codec;
        return MEDIA_OK;
    }
    // On failure m_nAudioCodec is unchanged and the decoder is null, so the next call tries again.
    dropDecoder();
    return MEDIA_ERR_SEQUENCE;
}

int CMedia::DecodeAudio(const BYTE* data, int len, int codec) {
    if (data == nullptr || len < 1) return MEDIA_ERR_NO_AUDIO_DATA;
    // The output buffer is 12 bytes per input byte; its size must fit an int.
    if (len > INT_MAX / kAudioOutBytesPerInByte) return MEDIA_ERR_INVALID_SIZE;
    if (const int st = OpenAudio(codec); st != MEDIA_OK) return st;
    const size_t size = size_t(len) * kAudioOutBytesPerInByte;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
    if (!buffer) return MEDIA_ERR_AUDIO_DECODE;
    std::memset(buffer.get(), 0, size);
    int length = 0;
    // This codec needs mode 16 set again before each decode.
    if (codec == AUDIO_CODEC_G726_KESH) m_pAudioDecoder->SetMode(16);
    if (m_pAudioDecoder->Decode(data, len, buffer.get(), &length) != MEDIA_OK) {
        DebugOutput("[Orvix3] Audio Decode Error!\n");
        return MEDIA_ERR_AUDIO_DECODE;
    }
    // A length outside 0..size is written as 0 bytes.
    if (length < 0 || size_t(length) > size) length = 0;
    if (m_pAudioRenderer->Write(buffer.get(), length) != MEDIA_OK) {
        DebugOutput("[Orvix3] Render Wave Error!\n");
        return MEDIA_ERR_AUDIO_RENDER;
    }
    return MEDIA_OK;
}

int CMedia::ResetAudio(BOOL silence) {
    // Init restarts the decoder's state; queued sound is flushed only when silence is set.
    if (m_pAudioDecoder) m_pAudioDecoder->Init();
    if (silence && m_pAudioRenderer) m_pAudioRenderer->Flush();
    return MEDIA_OK;
}

// Reports 0 when there is no audio renderer.
int CMedia::GetVolume() const { return m_pAudioRenderer ? m_nVolume.load() : 0; }

int CMedia::SetVolume(int volume) {
    if (m_pAudioRenderer == nullptr) return MEDIA_ERR_NO_AUDIO_RENDERER;
    m_pAudioRenderer->SetVolume(volume);
    // The renderer keeps the same clamped value.
    m_nVolume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    return MEDIA_OK;
}

// Null when there is no renderer; otherwise whatever the renderer's GetSnapshot returns for this
// slot.
BYTE* CMedia::GetSnapshot() {
    if (m_pVideoRenderer == nullptr) return nullptr;
    return m_pVideoRenderer->GetSnapshot(m_nSlot, nullptr);
}

OsdId CMedia::SetOsdText(COLORREF colour, OsdId id, const char* text, BOOL visible, int x, int y, int width,
                         int height) {
    // Id 0 creates a new text item with a fresh id; any other id updates the matching text item.
    // An exception or an unknown id gives 0.
    std::lock_guard<std::recursive_mutex> lock(m_csOsd);
    try {
        if (id == 0) {
            auto rec = std::make_unique<OsdText>();
            InitOsdText(rec.get(), text, x, y, width, height, colour);
            auto item = std::make_unique<OsdItem>();
            item->kind = OSD_TEXT;
            item->visible = visible;
            item->slot = m_nSlot;
            item->id = NextOsdId();
            item->text = std::move(rec);
            const OsdId newId = item->id;
            m_OsdList.push_back(std::move(item));
            return newId;
        }
        for (auto& item : m_OsdList) {
            if (item->kind != OSD_TEXT || item->id != id || !item->text) continue;
            item->visible = visible;
            // An update moves the item to this object's slot.
            item->slot = m_nSlot;
            UpdateOsdText(item->text.get(), text, x, y, width, height, colour);
            return id;
        }
    } catch (...) {
    }
    return 0;
}

void CMedia::RemoveOsd(OsdId id) {
    std::lock_guard<std::recursive_mutex> lock(m_csOsd);
    // Removes the first item matching both this slot and the id; an unknown id changes nothing.
    for (auto it = m_OsdList.begin(); it != m_OsdList.end(); ++it) {
        if ((*it)->slot == m_nSlot && (*it)->id == id) {
            m_OsdList.erase(it);
            return;
        }
    }
}

size_t CMedia::OsdItemCount() {
    std::lock_guard<std::recursive_mutex> lock(m_csOsd);
    return m_OsdList.size();
}

bool CMedia::GetOsdItem(OsdId id, OsdItem* copyOut) {
    std::lock_guard<std::recursive_mutex> lock(m_csOsd);
    for (const auto& item : m_OsdList) {
        if (item->id != id) continue;
        if (copyOut) {
            copyOut->kind = item->kind;
            copyOut->visible = item->visible;
            copyOut->slot = item->slot;
            copyOut->id = item->id;
            // The text record is copied in full; rectangle and bitmap records are not copied.
            copyOut->text = item->text ? std::make_unique<OsdText>(*item->text) : nullptr;
        }
        return true;
    }
    return false;
}
