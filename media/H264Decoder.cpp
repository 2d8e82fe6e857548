/*
 * Wraps a stream-based H.264 decoding kit in two decoders. CH264Decoder feeds one frame per Decode
 * call on the caller's thread, tags it, and writes whatever picture comes out into the caller's
 * buffer in the pixel format chosen at Init, checking it against the size its own frame declared.
 * CH264RunDecoder decodes runs of frames, on a worker thread fed through a job queue when one
 * could be started, and writes each YV12 picture into the buffer handed over with its frame,
 * matched by tag since pictures leave in display order. A run goes StartRun, then Feed for each
 * frame, then Finish. A dropped or empty frame breaks the run until the next StartRun, and a
 * damaged run decoded on several threads is decoded again on one thread at Finish.
 */
#include "media/H264Decoder.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include <sched.h>

#include "media/ColorConvert.h"
#include "media/H264PictureConverter.h"

// The nothrow new yields nullptr instead of throwing when allocation fails.
CVideoDecoder* CreateH264Decoder() { return new (std::nothrow) CH264Decoder(); }

// Any format not listed becomes FOURCC_RAW, which H264FormatForFourCC maps back to PIXFMT_NONE.
uint32_t H264FourCCForFormat(int pixelFormat) {
    switch (pixelFormat) {
    case PIXFMT_R555: return FOURCC_R555;
    case PIXFMT_R565: return FOURCC_R565;
    case PIXFMT_BGR3: return FOURCC_BGR3;
    case PIXFMT_BGR4: return FOURCC_BGR4;
    case PIXFMT_BGRA: return FOURCC_BGRA;
    case PIXFMT_YV12: return FOURCC_YV12;
    default: return FOURCC_RAW;
    }
}

// Inverse of H264FourCCForFormat for the six listed formats; any other fourcc gives PIXFMT_NONE.
int H264FormatForFourCC(uint32_t fourcc) {
    switch (fourcc) {
    case FOURCC_YV12: return PIXFMT_YV12;
    case FOURCC_BGR3: return PIXFMT_BGR3;
    case FOURCC_BGR4: return PIXFMT_BGR4;
    case FOURCC_R555: return PIXFMT_R555;
    case FOURCC_R565: return PIXFMT_R565;
    case FOURCC_BGRA: return PIXFMT_BGRA;
    default: return PIXFMT_NONE;
    }
}

H264Stream* H264OpenStream(uint32_t options) {
    // Pictures are converted with the colour converters; their tables are
    // ready before the first picture.
    InitColorConverters();
    H264Stream* s = H264StreamOpen(nullptr, nullptr, nullptr);
    if (!s) return nullptr;
    H264StreamControl(s, 0, H264_CTRL_RESET, nullptr, 0);
    H264StreamControl(s, options, H264_CTRL_SET_OPTIONS, nullptr, 0);
    // Thread mode 0 with a count of 1 makes a single-threaded stream; CH264RunDecoder::Open
    // replaces both settings afterwards.
    H264StreamControl(s, 0, H264_CTRL_THREAD_MODE, nullptr, 0);
    H264StreamControl(s, 1, H264_CTRL_THREAD_COUNT, nullptr, 0);
    H264StreamControl(s, 1, H264_CTRL_OPTION_85, nullptr, 1);
    H264StreamControl(s, 0, H264_CTRL_OPTION_8D, nullptr, 0);
    H264StreamControl(s, 0, H264_CTRL_OPTION_8A, nullptr, 0);
    H264StreamControl(s, 0, H264_CTRL_OPTION_89, nullptr, 0);
    return s;
}

namespace {

// The oldest picture waiting, written into frame.
H264FeedResult FetchPicture(H264Stream* stream, H264OutputFrame* frame, uint32_t* pictureTag) {
    // With nothing ready the stream is not touched and pictureTag is left unwritten.
    if (!(H264StreamControl(stream, 0, H264_CTRL_GET_STATE, nullptr, 0) & H264_STATE_PICTURE_READY))
        return H264FeedResult::NoPicture;
    uint32_t rc;
    uint32_t tag = 0;
    // YV12 goes straight into the planes registered with H264_CTRL_SET_OUTPUT; the call writes
    // into frame, whose tag field then holds the picture's tag.
    if (frame->fourcc == FOURCC_YV12) {
        rc = H264StreamControl(stream, 0, H264_CTRL_GET_PICTURE, frame, sizeof *frame);
        tag = frame->tag;
    } else {
        // The kit lends its planes; the packed formats are written here.
        H264Picture pic{};
        rc = H264StreamControl(stream, 0, H264_CTRL_LEND_PICTURE, &pic, sizeof pic);
        tag = pic.tag;
        // A lent picture whose size differs from the frame's is refused as H264_ERR_SIZE rather
        // than written.
        if (rc == H264_OK && (uint32_t(pic.width) != frame->width || uint32_t(pic.height) != frame->height))
            rc = H264_ERR_SIZE;
        if (rc == H264_OK)
            rc = WriteH264Picture(pic, H264FormatForFourCC(frame->fourcc), frame->plane, frame->stride,
                                  frame->planeBytes);
    }
    // Once a picture was ready its tag is reported even if writing it failed, so the caller can
    // tell which frame lost it.
    if (pictureTag) *pictureTag = tag;
    if (rc == H264_OK) return H264FeedResult::Picture;
    // Only a size error is told apart; any other failure reads as no picture.
    return rc == H264_ERR_SIZE ? H264FeedResult::SizeRefused : H264FeedResult::NoPicture;
}

}  // namespace

H264FeedResult H264FeedFrame(H264Stream* stream, H264OutputFrame* frame, const BYTE* data, int len,
                             uint32_t* pictureTag, bool* taken) {
    // taken turns true only after every byte was accepted and the end-of-frame call was made.
    if (taken) *taken = false;
    size_t offset = 0;
    const size_t total = static_cast<size_t>(len);
    while (offset < total) {
        const size_t took = H264StreamFeed(stream, data + offset, total - offset);
        // A feed returning 0, or more than remains, means the kit dropped the frame; the
        // end-of-frame call and the fetch are both skipped then.
        if (took == 0 || took > total - offset) return H264FeedResult::NoPicture;  // rest of the frame dropped
        offset += took;
    }
    // The empty feed after the whole frame marks its end.
    H264StreamFeed(stream, nullptr, 0);
    if (taken) *taken = true;
    return FetchPicture(stream, frame, pictureTag);
}

H264FeedResult H264DrainFrame(H264Stream* stream, H264OutputFrame* frame, uint32_t* pictureTag) {
    // Flushes only when nothing is waiting, so a picture already out is taken before more are
    // forced out of the kit.
    if (!(H264StreamControl(stream, 0, H264_CTRL_GET_STATE, nullptr, 0) & H264_STATE_PICTURE_READY))
        H264StreamControl(stream, 0, H264_CTRL_FLUSH, nullptr, 0);
    return FetchPicture(stream, frame, pictureTag);
}

void H264CloseStream(H264Stream* stream, H264OutputFrame* frame) {
    if (!stream) return;
    // Planes are nulled and re-registered before the closing flushes, so the output frame names no
    // caller buffer while the kit is drained.
    for (BYTE*& p : frame->plane) p = nullptr;
    for (size_t& n : frame->planeBytes) n = 0;
    H264StreamControl(stream, 0, H264_CTRL_SET_OUTPUT, frame, sizeof *frame);
    // The kit answers 0 once a flush has drained it; the bound only guards
    // against a kit that never does.
    for (int guard = 0; guard < 64 && H264StreamFeed(stream, nullptr, 0) > 0; ++guard)
        H264StreamControl(stream, 0, H264_CTRL_FLUSH, nullptr, 0);
    H264StreamDone(stream, 0);
    H264StreamFree(stream);
}

CH264Decoder::CH264Decoder() = default;

CH264Decoder::~CH264Decoder() { Close(); }

int CH264Decoder::Init(int width, int height, int pixelFormat) {
    // Cleared before Close; no buffer is registered until Target points the frame at one.
    m_OutputFrame = H264OutputFrame{};
    if (m_pStream) Close();
    m_pStream = H264OpenStream(m_nOptions);
    if (!m_pStream) return -1;
    m_OutputFrame.fourcc = H264FourCCForFormat(pixelFormat);
    // Non-positive sizes become 0 in the output frame but are kept as given in m_nWidth, m_nHeight
    // and the picture size.
    m_OutputFrame.width = width > 0 ? uint32_t(width) : 0;
    m_OutputFrame.height = height > 0 ? uint32_t(height) : 0;
    m_nPixelFormat = pixelFormat;
    m_nWidth = width;
    m_nHeight = height;
    m_OutputFrame.stride[0] = width > 0 ? width * BytesPerPixelForFormat(pixelFormat) : 0;
    // YV12's luma stride is the width itself, e.g. 640 for width 640; packed formats use width
    // times their bytes per pixel.
    if (pixelFormat == PIXFMT_YV12 && width > 0) m_OutputFrame.stride[0] = width;
    // Any pitch from earlier Decode calls is forgotten, and so are fed sizes, whose tags belonged
    // to the old stream.
    m_nPitch = 0;
    m_fedSizes.clear();
    m_nPictureWidth = width;
    m_nPictureHeight = height;
    // Registered with no planes yet; Target fills them on each call.
    H264StreamControl(m_pStream, 0, H264_CTRL_SET_OUTPUT, &m_OutputFrame, sizeof m_OutputFrame);
    return MEDIA_OK;
}

void CH264Decoder::SetDeinterlace(BOOL on) {
    // An unchanged value makes no option call to the kit.
    if (on == m_bDeinterlace) return;
    m_bDeinterlace = on;
    m_nOptions = on ? kH264OptionsDeinterlace : kH264Options;
    // Applied to the live stream at once; a later Init reopens with the same options.
    if (m_pStream) H264StreamControl(m_pStream, m_nOptions, H264_CTRL_SET_OPTIONS, nullptr, 0);
}

H264UnitKind H264KindOfUnit(const BYTE* data, int len) {
    const H264UnitInfo info = H264ScanUnit(data, len > 0 ? size_t(len) : 0);
    // Any slice makes it a picture frame; NAL units without a slice give NoPicture; nothing
    // parsed, or len <= 0, gives Nothing.
    return info.slices ? H264UnitKind::Picture : info.nal ? H264UnitKind::NoPicture : H264UnitKind::Nothing;
}

// Points the output frame at the caller's buffer; returns false only when a YV12 layout does not
// fit outCapacity, since packed formats are handed the whole capacity unchecked here.
bool CH264Decoder::Target(BYTE* out, int width, int height, size_t outCapacity) {
    const int format = H264FormatForFourCC(m_OutputFrame.fourcc);
    m_OutputFrame.width = uint32_t(width);
    m_OutputFrame.height = uint32_t(height);
    m_OutputFrame.plane[0] = out;
    m_OutputFrame.planeBytes[0] = outCapacity;
    // A pitch given to Decode or Drain overrides the width-derived stride; for YV12 it sets the
    // luma stride only.
    m_OutputFrame.stride[0] =
        m_nPitch > 0 ? m_nPitch : (format == PIXFMT_YV12 ? width : width * BytesPerPixelForFormat(format));
    if (m_OutputFrame.fourcc == FOURCC_YV12) {
        // The planes follow each other in the caller's buffer: Y, V, U.
        const size_t w = size_t(width), h = size_t(height);
        const size_t yBytes = size_t(m_OutputFrame.stride[0]) * h;
        // Chroma is half size rounded up: 5x3 with stride 5 gives yBytes 15, cw 3, ch 2 and cBytes
        // 6, so V starts at 15, U at 21, and 27 bytes are needed.
        const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        const size_t cBytes = cw * ch;
        m_OutputFrame.stride[1] = m_OutputFrame.stride[2] = int32_t(cw);
        if (yBytes + 2 * cBytes > outCapacity) return false;
        m_OutputFrame.planeBytes[0] = yBytes;
        m_OutputFrame.plane[1] = out + yBytes;
        m_OutputFrame.plane[2] = out + yBytes + cBytes;
        m_OutputFrame.planeBytes[1] = m_OutputFrame.planeBytes[2] = cBytes;
    }
    return true;
}

// Lends the waiting picture, checks it against its frame's size, converts it into out, and sets
// *pOutLen only on success.
H264FeedResult CH264Decoder::Fetch(BYTE* out, size_t outCapacity, int* pOutLen) {
    if (!(H264StreamControl(m_pStream, 0, H264_CTRL_GET_STATE, nullptr, 0) & H264_STATE_PICTURE_READY))
        return H264FeedResult::NoPicture;
    H264Picture pic{};
    const uint32_t lent = H264StreamControl(m_pStream, 0, H264_CTRL_LEND_PICTURE, &pic, sizeof pic);
    // The tag is kept even if the lend fails.
    m_nPictureTag = pic.tag;
    // The picture is its own frame's, of the size that frame gave.
    int width = m_nWidth, height = m_nHeight;
    // Pictures come out in display order, so the size is looked up by tag; a tag not found,
    // dropped past the bound or cleared, falls back to the size Init was given.
    auto fed = std::find_if(m_fedSizes.begin(), m_fedSizes.end(), [&](const FedSize& f) { return f.tag == pic.tag; });
    if (fed != m_fedSizes.end()) {
        width = fed->width;
        height = fed->height;
        // Erased before the lend result is checked, so a failed picture's entry is gone too.
        m_fedSizes.erase(fed);
    }
    if (lent != H264_OK) return lent == H264_ERR_SIZE ? H264FeedResult::SizeRefused : H264FeedResult::NoPicture;
    // A size mismatch or a YV12 buffer too small both refuse the picture, leaving the caller's
    // buffer untouched.
    if (pic.width != width || pic.height != height || !Target(out, width, height, outCapacity))
        return H264FeedResult::SizeRefused;
    const int format = H264FormatForFourCC(m_OutputFrame.fourcc);
    const uint32_t rc = WriteH264Picture(pic, format, m_OutputFrame.plane, m_OutputFrame.stride,
                                         m_OutputFrame.planeBytes);
    if (rc != H264_OK) return rc == H264_ERR_SIZE ? H264FeedResult::SizeRefused : H264FeedResult::NoPicture;
    // PictureSize then reports the last picture written, not the last frame fed.
    m_nPictureWidth = width;
    m_nPictureHeight = height;
    *pOutLen = FrameBytesForFormat(format, width, height);
    return H264FeedResult::Picture;
}

void CH264Decoder::PictureSize(int* width, int* height) const {
    *width = m_nPictureWidth;
    *height = m_nPictureHeight;
}

int CH264Decoder::Decode(const BYTE* data, int len, int width, int height, int /*frameType*/, int pitch, BYTE* out,
                         int* pOutLen, size_t outCapacity) {
    // Cleared first so both flags describe this call even when it returns early.
    m_bHolding = false;
    m_bTook = false;
    if (!data || !out || !pOutLen) return MEDIA_ERR_INVALID_PARAM;
    if (len < 1) return MEDIA_ERR_INVALID_SIZE;
    if (!m_pStream) return MEDIA_ERR_VIDEO_DECODE;
    // A positive pitch stays in force for later Decode and Drain calls until the next Init.
    if (pitch > 0) m_nPitch = pitch;
    // Frames whose pictures never come (no picture in them, damage) are
    // forgotten past a bound.
    constexpr size_t kMostFedSizes = 64;
    // Once 65 entries are held the oldest is dropped, and a late picture of that frame takes the
    // Init size.
    m_fedSizes.push_back(FedSize{m_nFrameTag, width, height});
    if (m_fedSizes.size() > kMostFedSizes) m_fedSizes.pop_front();
    // The bytes fed next carry this tag, which comes back on their picture.
    H264StreamControl(m_pStream, m_nFrameTag, H264_CTRL_SET_TAG, nullptr, 0);
    size_t offset = 0;
    bool taken = true;
    while (offset < size_t(len)) {
        const size_t took = H264StreamFeed(m_pStream, data + offset, size_t(len) - offset);
        if (took == 0 || took > size_t(len) - offset) {
            taken = false;  // the rest of the frame dropped
            break;
        }
        offset += took;
    }
    // The end-of-frame call is made only after the whole frame was accepted.
    if (taken) H264StreamFeed(m_pStream, nullptr, 0);
    // A record of no NAL unit at all is damage: what follows it in its
    // group lacks a reference. One of units without a slice is no loss.
    const H264UnitKind kind = H264KindOfUnit(data, len);
    m_bTook = taken && kind != H264UnitKind::Nothing;
    const H264FeedResult r = Fetch(out, outCapacity, pOutLen);
    if (r == H264FeedResult::SizeRefused) return MEDIA_ERR_INVALID_SIZE;
    if (r != H264FeedResult::Picture) {
        // No failure: the picture comes later (held back for reordering, or
        // waiting for the rest of its slices), or the frame holds none.
        m_bHolding = m_bTook && ((H264StreamControl(m_pStream, 0, H264_CTRL_GET_STATE, nullptr, 0) &
                                  H264_STATE_HOLDING) ||
                                 kind == H264UnitKind::NoPicture);
        return MEDIA_ERR_VIDEO_DECODE;
    }
    return MEDIA_OK;
}

// With out null this resets the stream; otherwise it gives one held-back picture, flushing only
// when none is ready.
int CH264Decoder::Drain(int pitch, BYTE* out, int* pOutLen, size_t outCapacity) {
    if (!m_pStream) return MEDIA_ERR_VIDEO_DECODE;
    if (!out) {
        // Every picture held is dropped: decoding starts afresh.
        H264StreamControl(m_pStream, 0, H264_CTRL_FLUSH, nullptr, 0);
        H264Picture pic{};
        // At most 64 ready pictures are lent and discarded, so the loop ends even if the kit keeps
        // reporting one ready.
        for (int guard = 0; guard < 64 && (H264StreamControl(m_pStream, 0, H264_CTRL_GET_STATE, nullptr, 0) &
                                           H264_STATE_PICTURE_READY);
             ++guard)
            H264StreamControl(m_pStream, 0, H264_CTRL_LEND_PICTURE, &pic, sizeof pic);
        m_fedSizes.clear();
        return MEDIA_ERR_VIDEO_DECODE;
    }
    if (!pOutLen) return MEDIA_ERR_VIDEO_DECODE;
    if (pitch > 0) m_nPitch = pitch;
    if (!(H264StreamControl(m_pStream, 0, H264_CTRL_GET_STATE, nullptr, 0) & H264_STATE_PICTURE_READY))
        H264StreamControl(m_pStream, 0, H264_CTRL_FLUSH, nullptr, 0);
    const H264FeedResult r = Fetch(out, outCapacity, pOutLen);
    if (r != H264FeedResult::Picture) return r == H264FeedResult::SizeRefused ? MEDIA_ERR_INVALID_SIZE : MEDIA_ERR_VIDEO_DECODE;
    return MEDIA_OK;
}

void CH264Decoder::Close() {
    if (!m_pStream) return;
    H264CloseStream(m_pStream, &m_OutputFrame);
    m_pStream = nullptr;
}

// Size of tightly packed YV12: 5x3 gives 15 + 2 * 3 * 2 = 27; non-positive sizes give 0.
size_t Yv12PictureBytes(int width, int height) {
    if (width < 1 || height < 1) return 0;
    const size_t cw = (size_t(width) + 1) / 2, ch = (size_t(height) + 1) / 2;
    return size_t(width) * size_t(height) + 2 * cw * ch;
}

int CH264RunDecoder::Threads() {
    // Beyond four the decoder gains little on a group's frames, and each
    // thread holds pictures of its own.
    constexpr unsigned kMostThreads = 4;
    // The cores this process may run on: more threads than those only take
    // turns, and a run's last pictures wait for all of them at its end.
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    // Affinity narrows the count, e.g. 8 cores with 2 allowed gives 2; a failed call keeps the
    // hardware count.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        cores = std::min(cores, unsigned(CPU_COUNT(&allowed)));
    return int(std::clamp(cores, 1u, kMostThreads));
}

// Close drains the queue and closes the stream while the worker can still finish its current job;
// StopThread then joins it.
CH264RunDecoder::~CH264RunDecoder() {
    Close();
    StopThread();
}

// Returns false only if the stream cannot be opened; the run starts broken, so frames are refused
// until StartRun.
bool CH264RunDecoder::Open(int width, int height, BOOL deinterlace) {
    Close();
    m_pStream = H264OpenStream(deinterlace ? kH264OptionsDeinterlace : kH264Options);
    if (!m_pStream) return false;
    // Thread mode 2 and a count from Threads replace the single-thread settings H264OpenStream
    // made.
    H264StreamControl(m_pStream, 2, H264_CTRL_THREAD_MODE, nullptr, 0);
    H264StreamControl(m_pStream, uint32_t(Threads()), H264_CTRL_THREAD_COUNT, nullptr, 0);
    m_nWidth = width;
    m_nHeight = height;
    m_bDeinterlace = deinterlace;
    m_bBroken = true;
    // The worker is started once and kept across Open calls.
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Work(); });
        } catch (...) {
            // No thread to be had: frames are decoded as they are handed over.
        }
    }
    return true;
}

void CH264RunDecoder::Close() {
    // Queued jobs are dropped, and the one being decoded finishes before the lists it touches are
    // cleared.
    WaitIdle(true);
    m_targets.clear();
    m_units.clear();
    m_runTargets.clear();
    m_bBroken = true;
    if (!m_pStream) return;
    H264OutputFrame none{};
    H264CloseStream(m_pStream, &none);
    m_pStream = nullptr;
}

void CH264RunDecoder::StopThread() {
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        // Queued jobs are discarded; Work checks m_quit before the queue, so it returns after its
        // current job.
        m_jobs.clear();
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CH264RunDecoder::Work() {
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        if (m_quit) return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set under the lock so WaitIdle and FramesLeft count the job while it runs unlocked.
        m_working = true;
        // The hook is copied under the lock because SetBeforeDecodeForTest replaces it under the
        // same lock.
        const std::function<void()> hook = m_beforeDecode;
        // Unlocked while decoding so callers can queue more frames meanwhile.
        lock.unlock();
        if (hook) hook();
        Decode(job);
        lock.lock();
        m_working = false;
        // Waiters are woken only once the queue is empty; their predicate also checks m_working.
        if (m_jobs.empty()) m_idle.notify_all();
    }
}

// Without a worker the queue stays empty and m_working stays false, so this returns at once.
void CH264RunDecoder::WaitIdle(bool drop) {
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    // drop discards queued jobs but still waits for the one being decoded.
    if (drop) m_jobs.clear();
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_working; });
}

size_t CH264RunDecoder::FramesLeft(int waitMs) {
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    m_idle.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                    [this] { return m_jobs.empty() && !m_working; });
    // Three queued and one decoding gives 4; a negative wait counts as 0.
    return m_jobs.size() + (m_working ? 1 : 0);
}

void CH264RunDecoder::SetBeforeDecodeForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    m_beforeDecode = std::move(hook);
}

// Targets still waiting for their picture, counted after every handed-over frame is decoded.
size_t CH264RunDecoder::Pending() {
    WaitIdle();
    return m_targets.size();
}

void CH264RunDecoder::StartRun() {
    WaitIdle();
    // Targets left from an earlier run are cancelled: their pictures are flushed out and dropped.
    if (!m_targets.empty()) Cancel();
    // Only StartRun unbreaks the run; Open, Break, a dropped frame, Close and Cancel set it again.
    m_bBroken = false;
    m_nShown = 0;
    m_units.clear();
    m_runTargets.clear();
    m_bDamaged = false;
    if (m_pStream) H264StreamControl(m_pStream, 0, H264_CTRL_CLEAR_DAMAGE, nullptr, 0);
}

// Returns false without a worker, leaving the job unmoved so the caller can decode it.
bool CH264RunDecoder::HandOver(Job& job) {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    if (!m_thread.joinable()) return false;
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
    return true;
}

void CH264RunDecoder::Break() {
    // After the frames handed over before it.
    Job job{{}, Target{}, true};
    // Queued behind the earlier frames so they decode before the run breaks; without a worker it
    // breaks at once.
    if (!HandOver(job)) Decode(job);
}

bool CH264RunDecoder::Feed(const BYTE* data, int len, BYTE* out, size_t capacity, int* pOutLen, int* pShown) {
    // A record of no NAL unit at all is damage: the frames after it lack
    // their reference, as they do in forward play. One of units without a
    // slice gives no picture and costs none.
    const H264UnitKind kind = data && len > 0 ? H264KindOfUnit(data, len) : H264UnitKind::Nothing;
    // No stream, a broken run or a record with no NAL unit queues a break instead of the frame.
    if (!m_pStream || m_bBroken || kind == H264UnitKind::Nothing) {
        Break();
        return false;
    }
    // A buffer too small for the picture gets none of it.
    if (capacity < Yv12PictureBytes(m_nWidth, m_nHeight)) out = nullptr;
    // The data is copied into the job, and tags rise by one per frame fed.
    Job job{std::vector<BYTE>(data, data + len),
            Target{m_nNextTag++, out, capacity, pOutLen, pShown, kind == H264UnitKind::Picture}, false};
    // true here only means the frame was handed over; its outcome shows later in *pOutLen and
    // *pShown.
    if (HandOver(job)) return true;
    Decode(job);
    // Decoded on this thread: false when this frame broke the run.
    return !m_bBroken;
}

void CH264RunDecoder::Decode(Job& job) {
    if (job.breaks) {
        m_bBroken = true;
        return;
    }
    // Frames queued after a break are skipped until StartRun.
    if (!m_pStream || m_bBroken) return;
    const Target target = job.target;
    // m_targets waits for pictures and is consumed by Write; m_runTargets and m_units keep the
    // run's frames, index for index, for RedoOnOneThread.
    m_targets.push_back(target);
    m_runTargets.push_back(target);
    m_units.push_back(std::move(job.unit));
    // The bytes are read from the copy kept in m_units, the one RedoOnOneThread feeds again.
    const BYTE* const data = m_units.back().data();
    H264StreamControl(m_pStream, target.tag, H264_CTRL_SET_TAG, nullptr, 0);
    const size_t total = m_units.back().size();
    size_t offset = 0;
    while (offset < total) {
        const size_t took = H264StreamFeed(m_pStream, data + offset, total - offset);
        if (took == 0 || took > total - offset) {
            // The unit was dropped: its picture never comes.
            m_targets.pop_back();
            m_runTargets.pop_back();
            m_units.pop_back();
            m_bBroken = true;
            // Pictures of earlier frames that are already out are still delivered.
            Collect();
            return;
        }
        offset += took;
    }
    H264StreamFeed(m_pStream, nullptr, 0);
    Collect();
}

void CH264RunDecoder::Collect() {
    // Takes every ready picture; an H264_ERR_NO_PICTURE answer ends the loop even while the state
    // says ready.
    while (H264StreamControl(m_pStream, 0, H264_CTRL_GET_STATE, nullptr, 0) & H264_STATE_PICTURE_READY) {
        H264Picture pic{};
        const uint32_t rc = H264StreamControl(m_pStream, 0, H264_CTRL_LEND_PICTURE, &pic, sizeof pic);
        if (rc == H264_ERR_NO_PICTURE) break;
        if (rc == H264_OK && pic.damaged) m_bDamaged = true;
        // The display counter advances for every picture out, written or not, so shown numbers
        // follow display positions in the run.
        Write(pic, rc, m_targets, m_nShown++);
    }
}

// Delivers a picture to the target with its tag and removes that target; a picture whose tag
// matches no target is discarded.
void CH264RunDecoder::Write(const H264Picture& pic, uint32_t rc, std::deque<Target>& targets, int shown) {
    // Pictures come out in the order they are shown, which with B-frames
    // is not the order of their frames: each goes to its own frame.
    auto it = std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.tag == pic.tag; });
    if (it == targets.end()) return;  // of a run forgotten
    const Target t = *it;
    targets.erase(it);
    // The target is consumed even when nothing is written, so a failed picture does not stay
    // pending.
    if (rc != H264_OK || pic.width != m_nWidth || pic.height != m_nHeight) return;  // that frame's alone
    if (t.out == nullptr) return;
    const size_t cw = (size_t(m_nWidth) + 1) / 2, ch = (size_t(m_nHeight) + 1) / 2;
    const size_t yBytes = size_t(m_nWidth) * size_t(m_nHeight);
    // Tightly packed YV12 at out: 5x3 puts V at 15 and U at 21, the 27 bytes Feed checked with
    // Yv12PictureBytes.
    BYTE* const plane[3] = {t.out, t.out + yBytes, t.out + yBytes + cw * ch};
    const int32_t stride[3] = {m_nWidth, int32_t(cw), int32_t(cw)};
    const size_t planeBytes[3] = {yBytes, cw * ch, cw * ch};
    if (H264CopyYv12(pic, plane, stride, planeBytes) != H264_OK) return;
    if (t.pOutLen) *t.pOutLen = int(Yv12PictureBytes(m_nWidth, m_nHeight));
    if (t.pShown) *t.pShown = shown;
}

// Decodes the run's kept frames again on a fresh single-threaded stream, overwriting their
// buffers.
void CH264RunDecoder::RedoOnOneThread() {
    H264Stream* one = H264OpenStream(m_bDeinterlace ? kH264OptionsDeinterlace : kH264Options);
    if (!one) return;
    // A copy, so Write's erasing leaves m_runTargets whole.
    std::deque<Target> targets = m_runTargets;
    for (const Target& t : targets)
        if (t.pOutLen) *t.pOutLen = 0;
    // Numbering restarts at 0, as m_nShown did at StartRun.
    int shown = 0;
    auto collect = [&] {
        while (H264StreamControl(one, 0, H264_CTRL_GET_STATE, nullptr, 0) & H264_STATE_PICTURE_READY) {
            H264Picture pic{};
            const uint32_t rc = H264StreamControl(one, 0, H264_CTRL_LEND_PICTURE, &pic, sizeof pic);
            if (rc == H264_ERR_NO_PICTURE) break;
            Write(pic, rc, targets, shown++);
        }
    };
    for (size_t i = 0; i < m_units.size() && i < m_runTargets.size(); ++i) {
        H264StreamControl(one, m_runTargets[i].tag, H264_CTRL_SET_TAG, nullptr, 0);
        const std::vector<BYTE>& unit = m_units[i];
        // Unlike Decode, each unit is fed in a single call; a partial take skips the end-of-frame
        // call for that unit.
        if (!unit.empty() && H264StreamFeed(one, unit.data(), unit.size()) == unit.size())
            H264StreamFeed(one, nullptr, 0);
        collect();
    }
    // The flush pushes out pictures held for reordering after the last frame.
    H264StreamControl(one, 0, H264_CTRL_FLUSH, nullptr, 0);
    collect();
    H264OutputFrame none{};
    H264CloseStream(one, &none);
}

// Ends a run: flushes the remaining pictures, judges damage, redoes a damaged run decoded on
// several threads, and forgets what never came out.
void CH264RunDecoder::Finish() {
    WaitIdle();
    if (!m_pStream) return;
    H264StreamControl(m_pStream, 0, H264_CTRL_FLUSH, nullptr, 0);
    Collect();
    // A frame of slices without its picture met damage too. A run decoded
    // on one thread already has forward decoding's pictures.
    const uint32_t state = H264StreamControl(m_pStream, 0, H264_CTRL_GET_STATE, nullptr, 0);
    // A target still waiting after the flush, whose frame held a slice, means that frame produced
    // nothing.
    if (std::any_of(m_targets.begin(), m_targets.end(), [](const Target& t) { return t.picture; }) ||
        (state & H264_STATE_DAMAGED))
        m_bDamaged = true;
    // Redone only when the stream decoded on several threads.
    if (m_bDamaged && (state & H264_STATE_SEVERAL_THREADS)) RedoOnOneThread();
    LoseFed();  // what has not come out never will
    m_units.clear();
    m_runTargets.clear();
    m_bDamaged = false;
}

// Drops queued frames, the run's records and every picture still in the kit; the run stays broken
// until StartRun.
void CH264RunDecoder::Cancel() {
    WaitIdle(true);
    m_targets.clear();
    m_units.clear();
    m_runTargets.clear();
    m_bDamaged = false;
    m_bBroken = true;
    if (!m_pStream) return;
    H264StreamControl(m_pStream, 0, H264_CTRL_FLUSH, nullptr, 0);
    Collect();  // nothing is named any more: the pictures are dropped
}
