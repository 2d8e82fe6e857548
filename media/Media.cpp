/*
 * Implements the media library's handle API. Handles index a process-wide table of shared CMedia
 * objects, guarded by one mutex. Each call looks up its handle, copies the shared pointer out, and
 * works on the object outside that lock. Most calls record their outcome in a global last-error
 * value that MediaGetLastError reads. Destroying a handle only empties its table slot, so handle
 * numbers are never reused. Decode calls check frame order before running, and run-decode calls
 * keep their own frame index.
 */
#include "media/Media.h"

#include <atomic>
#include <list>
#include <memory>
#include <new>
#include <vector>

#include "media/H264Decoder.h"
#include "media/MediaObject.h"
#include "media/VideoRenderer.h"

namespace {

// Process-wide state of the library. The containers are built on first use
// and never destroyed, so media objects left alive at exit stay harmless.
struct Library {
    // Held through a whole MediaCreate: the slot an object takes and the
    // raise of the counter after it are one step.
    std::mutex createMutex;
    // Held only for short table and list updates; object calls and destructors run after it is
    // released.
    std::mutex mutex;  // guards the fields below (not the objects' own work)
    // MediaInitialize and MediaUninitialize calls are counted; only the last matching Uninitialize
    // destroys the objects.
    int initCount = 0;
    // Object table: handle h is entry h - 1; entries of destroyed objects
    // stay empty, so a stale handle never reaches another object.
    std::vector<std::shared_ptr<CMedia>> table;
    // Zero entries are skipped and swept out by Unlink as it walks the list.
    std::list<HMEDIA> mediaList;  // live handles in creation order
    // Render slots start at 1 and grow with each create.
    unsigned nextRenderSlot = 1;
};

Library& Lib() {
    // Allocated and never freed, so the library stays usable while static objects are destroyed at
    // exit.
    static Library* lib = new Library;
    return *lib;
}

// One value for the whole process, shared across threads and handles: the last recorded status
// wins.
std::atomic<int> g_nMediaLastError{MEDIA_OK};

void Record(int status) { g_nMediaLastError.store(status); }

std::shared_ptr<CMedia> Find(HMEDIA h) {
    if (h == 0) return nullptr;
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Handle h is entry h - 1, so 0 and numbers past the table return nullptr; a destroyed
    // handle's entry is empty and also yields nullptr.
    if (h > lib.table.size()) return nullptr;
    return lib.table[h - 1];
}

// The object of a handle for a call that reports how it went: the handle's
// error is recorded when there is none, success when there is.
std::shared_ptr<CMedia> FindForCall(HMEDIA h) {
    auto obj = Find(h);
    Record(obj ? MEDIA_OK : MEDIA_ERR_INVALID_HANDLE);
    return obj;
}

// A status call into a handle's object; failStatus when the object throws.
template <class Call>
int StatusCall(HMEDIA h, int failStatus, Call call) {
    auto obj = Find(h);
    int st = MEDIA_ERR_INVALID_HANDLE;
    if (obj) {
        try {
            // Exceptions from the object become failStatus, so none crosses the API boundary.
            st = call(*obj);
        } catch (...) {
            st = failStatus;
        }
    }
    Record(st);
    return st;
}

// Unlinks the handle and takes its object out of the table; the object is
// destroyed when the last caller still using it lets go.
std::shared_ptr<CMedia> Unlink(HMEDIA h) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    for (auto it = lib.mediaList.begin(); it != lib.mediaList.end();) {
        // Zero entries are erased on the way, since no handle is ever 0.
        if (*it == 0) {
            it = lib.mediaList.erase(it);
            continue;
        }
        if (*it == h) {
            lib.mediaList.erase(it);
            // The entry is moved out, leaving it empty for later lookups; callers already holding
            // the pointer keep the object alive.
            std::shared_ptr<CMedia> obj = std::move(lib.table[h - 1]);
            return obj;
        }
        ++it;
    }
    return nullptr;
}

}  // namespace

std::recursive_mutex& MediaLibraryLock() {
    // Recursive and leaked like the library state, so object destructors that take it again on the
    // same thread do not deadlock.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

int NextRenderSlot() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The slot the next MediaCreate would take, read under the lock.
    return int(lib.nextRenderSlot);
}

bool ResetRenderSlotsForTest() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Refused while any handle is live, since they keep the slots they were given.
    if (!lib.mediaList.empty()) return false;
    lib.nextRenderSlot = 1;
    return true;
}

std::shared_ptr<CMedia> MediaObjectForHandle(HMEDIA hMedia) { return Find(hMedia); }

void MediaInitialize() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    ++lib.initCount;
}

void MediaUninitialize() {
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    if (lib.initCount <= 0) {
        Record(MEDIA_ERR_NOT_INITIALIZED);
        return;
    }
    // Calls beyond the first Uninitialize only lower the count.
    if (--lib.initCount > 0) {
        Record(MEDIA_OK);
        return;
    }
    std::vector<std::shared_ptr<CMedia>> doomed;
    for (HMEDIA h : lib.mediaList)
        if (h != 0 && h <= lib.table.size()) doomed.push_back(std::move(lib.table[h - 1]));
    lib.mediaList.clear();
    // The objects are destroyed after the table lock is released, under the library's recursive
    // lock instead.
    lock.unlock();
    {
        std::lock_guard<std::recursive_mutex> libLock(MediaLibraryLock());
        doomed.clear();  // destroys the objects in creation order
    }
    Record(MEDIA_OK);
}

HMEDIA MediaCreate(HWND hVideoWnd, HWND hMainWnd) {
    if (hVideoWnd == nullptr) {
        Record(MEDIA_ERR_INVALID_PARAM);
        return 0;
    }
    Library& lib = Lib();
    // Held for the whole create, so two creates cannot read the same slot before either one raises
    // it.
    std::lock_guard<std::mutex> creating(lib.createMutex);
    unsigned slot;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        slot = lib.nextRenderSlot;
    }
    // Slot indexes address the renderer's per-slot tables.
    if (slot >= unsigned(kRenderSlots)) {
        Record(MEDIA_ERR_CREATE_FAILED);
        return 0;
    }
    std::shared_ptr<CMedia> obj;
    try {
        // The object is built outside the table lock; a constructor that throws leaves no entry
        // behind.
        obj = std::make_shared<CMedia>(hVideoWnd, hMainWnd, int(slot));
    } catch (...) {
        Record(MEDIA_ERR_CREATE_FAILED);
        return 0;
    }
    HMEDIA h = 0;
    try {
        std::lock_guard<std::mutex> lock(lib.mutex);
        lib.table.push_back(obj);
        // The handle is the table size after the push, so the first handle is 1.
        h = HMEDIA(lib.table.size());
        try {
            lib.mediaList.push_back(h);
        } catch (...) {
            // If the list cannot take the handle, the table entry is removed too and no handle is
            // returned.
            lib.table.pop_back();
            throw;
        }
        // The counter stops growing at 90, so later creates read slot 90 from then on.
        if (lib.nextRenderSlot < 90) ++lib.nextRenderSlot;
    } catch (...) {
        Record(MEDIA_ERR_CREATE_FAILED);
        return 0;
    }
    Record(MEDIA_OK);
    return h;
}

void MediaDestroy(HMEDIA hMedia) {
    // A zero or unknown handle does nothing and records no status.
    if (hMedia == 0) return;
    std::shared_ptr<CMedia> obj = Unlink(hMedia);
    // The destructor runs here, outside the table lock, unless another caller still holds the
    // object.
    obj.reset();
}

namespace {

// The checks both video decode calls make before decode runs; decode gets the
// media object and gives the status to record. A frame the decoder took
// without giving a picture (held back for reordering, parameter sets alone,
// damage it decodes on from) still counts for the sequence.
template <class Decode>
int DecodeVideoCall(HMEDIA hMedia, const BYTE* data, int frameType, int frameIndex, Decode decode) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return 0;
    // A non-key frame is accepted only right after the last one counted; a key frame always
    // restarts the sequence.
    if (frameType != MEDIA_FRAME_KEY && frameIndex != obj->m_nLastFrameIndex + 1) {
        Record(MEDIA_ERR_SEQUENCE);
        return 0;
    }
    // Cleared before decoding, so a snapshot is refused only when the object sets it again.
    obj->m_bNoPicture = FALSE;
    if (data == nullptr) {
        Record(MEDIA_ERR_NO_VIDEO_DATA);
        // A call that got past the checks returns 1 even without data; its status is recorded for
        // MediaGetLastError.
        return 1;
    }
    try {
        const int st = decode(*obj);
        // The index advances on a failed status only when the decoder took the frame, so the next
        // frame in order is still accepted.
        if (st != MEDIA_OK && obj->VideoFrameTaken()) obj->m_nLastFrameIndex = frameIndex;
        Record(st);
    } catch (...) {
        // An exception from the decoder is recorded as a buffer error; the return value still says
        // the call ran.
        Record(MEDIA_ERR_BUFFER);
    }
    return 1;
}

}  // namespace

int MediaDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType, int codec,
                     int frameIndex, BYTE** ppPicture, int* pnPictureSize) {
    return DecodeVideoCall(hMedia, data, frameType, frameIndex, [&](CMedia& obj) {
        return obj.DecodeVideo(data, len, width, height, frameType, codec, frameIndex, ppPicture, pnPictureSize);
    });
}

int MediaDecodeVideoInto(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType, int codec,
                         int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) {
    return DecodeVideoCall(hMedia, data, frameType, frameIndex, [&](CMedia& obj) {
        return obj.DecodeVideoInto(data, len, width, height, frameType, codec, frameIndex, picture,
                                   capacity > 0 ? size_t(capacity) : 0, pnPictureSize);
    });
}

int MediaDecodeVideoTagged(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType, int codec,
                           int frameIndex, uint32_t tag, BYTE* picture, int capacity, int* pnPictureSize,
                           uint32_t* pnPictureTag, BOOL* pbHeld) {
    // Set first so it holds FALSE on every early return, including an invalid handle or a sequence
    // error.
    if (pbHeld) *pbHeld = FALSE;
    return DecodeVideoCall(hMedia, data, frameType, frameIndex, [&](CMedia& obj) {
        const int st = obj.DecodeVideoInto(data, len, width, height, frameType, codec, frameIndex, picture,
                                           capacity > 0 ? size_t(capacity) : 0, pnPictureSize, tag, pnPictureTag);
        // Only a failed decode is asked whether pictures are still held back.
        if (st != MEDIA_OK && pbHeld) *pbHeld = obj.VideoPicturesHeld() ? TRUE : FALSE;
        return st;
    });
}

int MediaDrainVideo(HMEDIA hMedia, BYTE* picture, int capacity, int* pnPictureSize, uint32_t* pnPictureTag) {
    // An exception while draining is recorded as MEDIA_ERR_VIDEO_DECODE.
    return StatusCall(hMedia, MEDIA_ERR_VIDEO_DECODE, [&](CMedia& m) {
        return m.DrainVideoInto(picture, capacity > 0 ? size_t(capacity) : 0, pnPictureSize, pnPictureTag);
    });
}

int MediaVideoFrameUnit(int codec, const BYTE* data, int len) {
    // Codecs other than H.264 are treated as one whole picture per record.
    if (codec != VIDEO_CODEC_H264) return kMediaWholePicture;
    // Null data or a non-positive length scans zero bytes.
    const H264UnitInfo info = H264ScanUnit(data, data && len > 0 ? size_t(len) : 0);
    // A second field is not marked as a picture start, so only a frame's first field or a whole
    // frame begins a picture.
    return (info.nal ? MEDIA_UNIT_NAL : 0) | (info.slices ? MEDIA_UNIT_PICTURE : 0) |
           (info.pictureStart && !info.secondField ? MEDIA_UNIT_PICTURE_START : 0) | (info.idr ? MEDIA_UNIT_IDR : 0) |
           (info.bidirectional ? MEDIA_UNIT_B : 0) | (info.firstField ? MEDIA_UNIT_FIRST_FIELD : 0) |
           (info.secondField ? MEDIA_UNIT_SECOND_FIELD : 0) | (info.parameterSets ? MEDIA_UNIT_PARAMETER_SETS : 0) |
           (info.delimiter ? MEDIA_UNIT_DELIMITER : 0);
}

int MediaKeptPictureBytes(int codec, int width, int height) {
    // Sizes outside 1..kMaxPictureSide give 0.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
    // H.264 keeps 4:2:0 planes: 1920x1080 gives 2073600 + 2 * 960 * 540 = 3110400 bytes, against
    // 8294400 at 4 bytes per pixel for other codecs.
    if (codec == VIDEO_CODEC_H264) return int(Yv12PictureBytes(width, height));
    return width * height * 4;
}

int MediaRunDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType, int codec,
                        int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) {
    return MediaRunDecodeVideoShown(hMedia, data, len, width, height, frameType, codec, frameIndex, picture, capacity,
                                    pnPictureSize, nullptr);
}

int MediaRunDecodeVideoShown(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                             int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize, int* pnShown) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return 0;
    // Runs keep their own frame index, separate from plain decoding, so the two sequences do not
    // block each other.
    if (frameType != MEDIA_FRAME_KEY && frameIndex != obj->m_nRunIndex + 1) {
        Record(MEDIA_ERR_SEQUENCE);
        return 0;
    }
    // The index advances before decoding, so a frame that fails still counts toward the run's
    // order.
    obj->m_nRunIndex = frameIndex;
    obj->m_bNoPicture = FALSE;
    try {
        Record(obj->RunDecodeVideo(data, len, width, height, frameType, codec, frameIndex, picture,
                                   capacity > 0 ? size_t(capacity) : 0, pnPictureSize, pnShown));
    } catch (...) {
        // After an exception the run is cancelled, so none of its buffers is written later.
        obj->RunCancel();
        Record(MEDIA_ERR_BUFFER);
    }
    return 1;
}

int MediaRunFramesLeft(HMEDIA hMedia, int waitMs) {
    auto obj = FindForCall(hMedia);
    // An unknown handle reports 0 frames left.
    return obj ? obj->RunFramesLeft(waitMs) : 0;
}

void MediaRunFinish(HMEDIA hMedia) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return;
    try {
        obj->RunFinish();
    } catch (...) {
        // If finishing throws, the run is cancelled instead, so no buffer of it is written
        // afterwards.
        obj->RunCancel();
    }
}

void MediaRunCancel(HMEDIA hMedia) {
    auto obj = FindForCall(hMedia);
    if (obj)
        obj->RunCancel();
}

int MediaDrawKeptVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height, int codec) {
    return StatusCall(hMedia, MEDIA_ERR_VIDEO_DRAW,
                      [&](CMedia& m) { return m.DrawKeptVideo(pixels, len, width, height, codec); });
}

int MediaDrawDecodedVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height, int codec) {
    return StatusCall(hMedia, MEDIA_ERR_VIDEO_DRAW,
                      [&](CMedia& m) { return m.DrawDecodedVideo(pixels, len, width, height, codec); });
}

void MediaShowLastVideo(HMEDIA hMedia) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return;
    try {
        // Exceptions are swallowed, and the status stays the MEDIA_OK recorded by the lookup.
        obj->ShowLastVideo();
    } catch (...) {
    }
}

void MediaFillVideo(HMEDIA hMedia, COLORREF colour) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return;
    try {
        obj->FillVideo(colour);
    } catch (...) {
    }
}

void MediaSetDisplayRect(HMEDIA hMedia, RECT rect) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return;
    obj->SetDisplayRect(rect);
}

void MediaSetDrawFromMemory(HMEDIA hMedia, BOOL on) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return;
    // Only the flag is stored; the object reads it when it draws.
    obj->m_bDrawFromMemory = on;
}

void MediaSetDeinterlace(HMEDIA hMedia, BOOL on) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return;
    obj->m_bDeinterlace = on;
}

void MediaSetVolume(HMEDIA hMedia, int volume) {
    // The plain lookup records nothing for a bad handle; only SetVolume's own status is recorded.
    auto obj = Find(hMedia);
    if (!obj) return;
    Record(obj->SetVolume(volume));
}

int MediaGetVolume(HMEDIA hMedia) {
    auto obj = Find(hMedia);
    // An unknown handle reads as volume 0, and no status is recorded.
    return obj ? obj->GetVolume() : 0;
}

OsdId MediaAddOsdText(HMEDIA hMedia, const char* text, int y, BOOL visible) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return 0;
    if (text == nullptr) {
        Record(MEDIA_ERR_INVALID_PARAM);
        return 0;
    }
    // Id 0 asks SetOsdText for a new entry, drawn in white (0xFFFFFF) at x 7 in a 500 x 20 box.
    return obj->SetOsdText(0xFFFFFF, 0, text, visible, 7, y, 500, 20);
}

OsdId MediaSetOsdText(HMEDIA hMedia, OsdId id, const char* text, BOOL visible, int x, int y, int width, int height,
                      COLORREF colour) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return 0;
    // Id 0 is kept for MediaAddOsdText, so an update must name an existing id.
    if (id == 0) {
        Record(MEDIA_ERR_INVALID_PARAM);
        return 0;
    }
    return obj->SetOsdText(colour, id, text, visible, x, y, width, height);
}

void MediaRemoveOsd(HMEDIA hMedia, OsdId id) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return;
    obj->RemoveOsd(id);
}

int MediaOpenAudio(HMEDIA hMedia, int codec) {
    return StatusCall(hMedia, MEDIA_ERR_AUDIO_RENDERER, [&](CMedia& m) { return m.OpenAudio(codec); });
}

int MediaDecodeAudio(HMEDIA hMedia, const BYTE* data, int len, int codec) {
    return StatusCall(hMedia, MEDIA_ERR_AUDIO_DECODE, [&](CMedia& m) { return m.DecodeAudio(data, len, codec); });
}

int MediaResetAudio(HMEDIA hMedia, BOOL silence) {
    return StatusCall(hMedia, MEDIA_ERR_AUDIO_DECODE, [&](CMedia& m) { return m.ResetAudio(silence); });
}

int MediaGetSnapshot(HMEDIA hMedia, BYTE** ppBmp) {
    auto obj = FindForCall(hMedia);
    if (!obj)
        return 0;
    // Set by the object; every decode call clears it before decoding.
    if (obj->m_bNoPicture.load()) {
        Record(MEDIA_ERR_NO_PICTURE);
        return 0;
    }
    if (obj->m_pVideoRenderer == nullptr) {
        Record(MEDIA_ERR_NO_RENDERER);
        return 0;
    }
    BYTE* bmp = nullptr;
    try {
        bmp = obj->GetSnapshot();
    } catch (...) {
        bmp = nullptr;
    }
    if (bmp == nullptr) {
        Record(MEDIA_ERR_SNAPSHOT);
        return 0;
    }
    // The caller owns the bitmap and frees it with MediaFreeBuffer; with no place to return it,
    // the bitmap is freed here and the call still succeeds.
    if (ppBmp) {
        *ppBmp = bmp;
    } else {
        delete[] bmp;
    }
    Record(MEDIA_OK);
    return 1;
}

int MediaGetLastError() { return g_nMediaLastError.load(); }

// Frees buffers the library hands out with new[], such as snapshot bitmaps.
void MediaFreeBuffer(BYTE* block) { delete[] block; }
