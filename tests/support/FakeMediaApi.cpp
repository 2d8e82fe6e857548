/*
 * Stands in for the media library in tests. Every entry point logs its name under mutex_, and
 * decodes and draws are kept with at most recordBytes of their data, audio packets whole, for the
 * test to read back through accessors that copy under the lock. Single-frame decodes and the run
 * API each keep their own chain of frame indices, and the run holds H264 pictures back runDelay
 * frames before writing them to the caller's buffer. Every block handed out is tracked in live_
 * until MediaFreeBuffer, with a peak count. OSD items live in a map by id, and their visible texts
 * are captured with each draw and redraw.
 */
#include "support/FakeMediaApi.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

using Guard = std::lock_guard<std::mutex>;

namespace {

// A copy of len bytes at p; empty without any.
std::vector<uint8_t> Bytes(const BYTE* p, int len) {
    // Null data or a length of 0 or less gives an empty copy without touching the pointer.
    return p && len > 0 ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>{};
}

}  // namespace

FakeMediaApi::~FakeMediaApi() {
    // Frees every picture or snapshot block the code under test never passed to MediaFreeBuffer.
    for (auto& [block, size] : live_)
        delete[] block;
}

// Takes no lock itself: every caller already holds mutex_.
void FakeMediaApi::Note(const std::string& call) { calls_.push_back(call); }

std::vector<std::string> FakeMediaApi::Calls() const {
    Guard g(mutex_);
    return calls_;
}

int FakeMediaApi::CountCalls(const std::string& name) const {
    Guard g(mutex_);
    // Counts exact names, so "MediaResetAudio(silence)" is not counted under "MediaResetAudio".
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
}

int FakeMediaApi::VideoDecodeCalls() const {
    return CountCalls("MediaDecodeVideo") + CountCalls("MediaDecodeVideoInto") + CountCalls("MediaRunDecodeVideo");
}

std::vector<FakeMediaApi::Decode> FakeMediaApi::Decodes() const {
    Guard g(mutex_);
    return decodes_;
}

std::vector<FakeMediaApi::Draw> FakeMediaApi::Draws() const {
    Guard g(mutex_);
    return draws_;
}

std::vector<std::vector<std::string>> FakeMediaApi::Redraws() const {
    Guard g(mutex_);
    return redraws_;
}

std::vector<std::string> FakeMediaApi::VisibleOsdTexts() const {
    std::vector<std::string> texts;
    // Reads osd_ without locking; the draw and redraw paths call it while holding mutex_.
    for (const auto& [id, item] : osd_)
        if (item.visible)
            texts.push_back(item.text);
    return texts;
}

std::vector<FakeMediaApi::Audio> FakeMediaApi::AudioPackets() const {
    Guard g(mutex_);
    return audio_;
}

std::vector<int> FakeMediaApi::AudioOpens() const {
    Guard g(mutex_);
    return audioOpened_;
}

std::map<OsdId, FakeMediaApi::OsdItem> FakeMediaApi::OsdItems() const {
    Guard g(mutex_);
    return osd_;
}

RECT FakeMediaApi::DisplayRect() const {
    Guard g(mutex_);
    return displayRect_;
}

int FakeMediaApi::Volume() const {
    Guard g(mutex_);
    return volume_;
}

int FakeMediaApi::LiveBlocks() const {
    Guard g(mutex_);
    return static_cast<int>(live_.size());
}

int FakeMediaApi::PeakLiveBlocks() const {
    Guard g(mutex_);
    return peakLive_;
}

void FakeMediaApi::ClearRecords() {
    Guard g(mutex_);
    calls_.clear();
    decodes_.clear();
    draws_.clear();
    redraws_.clear();
    audio_.clear();
    // Live blocks, OSD items, opened audio codecs and both decode chains survive; the peak
    // restarts from the blocks still live.
    peakLive_ = static_cast<int>(live_.size());
}

HMEDIA FakeMediaApi::MediaCreate(HWND, HWND) {
    Guard g(mutex_);
    Note("MediaCreate");
    return createResult;
}

void FakeMediaApi::MediaDestroy(HMEDIA) {
    Guard g(mutex_);
    Note("MediaDestroy");
}

bool FakeMediaApi::Decoded(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType, int codec,
                           int frameIndex, const BYTE* target, bool intoBuffer) {
    // The record is built before the handle is checked, but a null handle returns before anything
    // is stored.
    Decode d{.frameType = frameType,
             .frameIndex = frameIndex,
             .codec = codec,
             .width = width,
             .height = height,
             .data = Bytes(data, static_cast<int>(std::min<size_t>(size_t(std::max(len, 0)), recordBytes))),
             .refused = false,
             .target = target};
    if (h == 0)
        return false;
    // A frameType other than 1 is refused, and recorded as refused, unless its index directly
    // follows lastIndex_.
    if (frameType != 1 && frameIndex != lastIndex_ + 1) {
        d.refused = true;
        decodes_.push_back(std::move(d));
        return false;
    }
    decodes_.push_back(d);
    // Set for any frame accepted here, even one that then fails below, so MediaGetSnapshot can
    // still answer after it.
    hadPicture_ = true;
    // As the library: a size it does not take, or no buffer to decode into,
    // decodes nothing, and the frame's index is not the last decoded one.
    const bool sizeTaken = width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide;
    if (failDecodes || data == nullptr || len < 1 || !sizeTaken || (intoBuffer && target == nullptr))
        return false;
    // With lastIndex_ 4 and frame 5 failing, frame 6 is refused too, and so on until a frame with
    // frameType 1 decodes.
    lastIndex_ = frameIndex;
    return true;
}

int FakeMediaApi::MediaDecodeVideo(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType,
                                   int codec, int frameIndex, BYTE** ppPicture, int* pnPictureSize) {
    Guard g(mutex_);
    Note("MediaDecodeVideo");
    // Worked out before Decoded so the answer tells a refused frame (0: null handle or broken
    // chain) from a taken one that gave no picture (1, outputs left untouched).
    const bool refused = h == 0 || (frameType != 1 && frameIndex != lastIndex_ + 1);
    if (!Decoded(h, data, len, width, height, frameType, codec, frameIndex, nullptr, false))
        return refused ? 0 : 1;
    // The fake picture is the input bytes themselves, held in live_ and counted toward the peak
    // until MediaFreeBuffer releases it.
    auto* block = new BYTE[static_cast<size_t>(len)];
    std::memcpy(block, data, static_cast<size_t>(len));
    live_[block] = static_cast<size_t>(len);
    peakLive_ = std::max(peakLive_, static_cast<int>(live_.size()));
    *ppPicture = block;
    *pnPictureSize = len;
    return 1;
}

int FakeMediaApi::MediaDecodeVideoInto(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType,
                                       int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) {
    Guard g(mutex_);
    Note("MediaDecodeVideoInto");
    const bool refused = h == 0 || (frameType != 1 && frameIndex != lastIndex_ + 1);
    if (!Decoded(h, data, len, width, height, frameType, codec, frameIndex, picture, true))
        return refused ? 0 : 1;
    // A buffer smaller than the input leaves it and the size unwritten yet still answers 1, with
    // the chain already advanced.
    if (picture == nullptr || capacity < len)
        return 1;
    std::memcpy(picture, data, static_cast<size_t>(len));
    *pnPictureSize = len;
    return 1;
}

int FakeMediaApi::MediaRunDecodeVideo(HMEDIA h, const BYTE* data, int len, int width, int height, int frameType,
                                      int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize) {
    Guard g(mutex_);
    Note("MediaRunDecodeVideo");
    // A null handle is logged as a call but leaves no decode record.
    if (h == 0)
        return 0;
    Decode d{.frameType = frameType,
             .frameIndex = frameIndex,
             .codec = codec,
             .width = width,
             .height = height,
             .data = Bytes(data, static_cast<int>(std::min<size_t>(size_t(std::max(len, 0)), recordBytes))),
             .refused = false,
             .target = picture};
    // The run keeps its own chain in runIndex_, apart from lastIndex_ of the single-frame decodes.
    if (frameType != MEDIA_FRAME_KEY && frameIndex != runIndex_ + 1) {
        d.refused = true;
        decodes_.push_back(std::move(d));
        return 0;
    }
    // Advances even when the frame then fails, so the chain keeps passing while runBroken_ marks
    // frames refused: key 0 decodes, inter 1 of width 0 breaks the run, inter 2 is recorded
    // refused yet answers 1, and the next key frame clears it.
    runIndex_ = frameIndex;
    if (frameType == MEDIA_FRAME_KEY)
        runBroken_ = false;
    // After a frame that gave no picture nothing of the run is decoded.
    d.refused = runBroken_;
    decodes_.push_back(d);
    hadPicture_ = true;
    const bool sizeTaken = width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide;
    if (runBroken_ || failDecodes || data == nullptr || len < 1 || !sizeTaken) {
        runBroken_ = true;
        return 1;
    }
    // The queued frame keeps the caller's buffer and size pointers, written only when it leaves
    // the queue, so they must stay valid until then; its bytes are not capped at recordBytes.
    run_.push_back(RunFrame{picture, capacity, pnPictureSize, Bytes(data, len)});
    // H264 pictures lag runDelay frames (negative counts as 0), other codecs are written at once:
    // with runDelay 2, frames 0 and 1 wait and frame 2 releases frame 0.
    const size_t delay = codec == VIDEO_CODEC_H264 ? static_cast<size_t>(std::max(0, runDelay)) : 0;
    while (run_.size() > delay)
        WriteRunFront();
    return 1;
}

void FakeMediaApi::WriteRunFront() {
    RunFrame& f = run_.front();
    // A null buffer or one too small drops the picture silently; it still leaves the queue.
    if (f.picture != nullptr && f.capacity >= static_cast<int>(f.data.size())) {
        std::memcpy(f.picture, f.data.data(), f.data.size());
        if (f.size)
            *f.size = static_cast<int>(f.data.size());
    }
    run_.pop_front();
}

void FakeMediaApi::MediaRunFinish(HMEDIA) {
    Guard g(mutex_);
    Note("MediaRunFinish");
    // Writes every held picture, then breaks the run so no picture comes until a key frame.
    while (!run_.empty())
        WriteRunFront();
    runBroken_ = true;
}

void FakeMediaApi::MediaRunCancel(HMEDIA) {
    Guard g(mutex_);
    Note("MediaRunCancel");
    // Drops held pictures without writing them to their buffers.
    run_.clear();
    runBroken_ = true;
}

size_t FakeMediaApi::RunPending() const {
    Guard g(mutex_);
    return run_.size();
}

int FakeMediaApi::MediaDrawKeptVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) {
    Guard g(mutex_);
    return NoteDraw("MediaDrawKeptVideo", h, pixels, len, width, height, codec);
}

int FakeMediaApi::MediaDrawDecodedVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) {
    Guard g(mutex_);
    return NoteDraw("MediaDrawDecodedVideo", h, pixels, len, width, height, codec);
}

int FakeMediaApi::NoteDraw(const char* call, HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) {
    Note(call);
    // Each draw is recorded with the OSD texts visible at that moment, even when it then fails for
    // a null handle or null pixels.
    Draw d{.pixels = Bytes(pixels, static_cast<int>(std::min<size_t>(size_t(std::max(len, 0)), recordBytes))),
           .source = pixels,
           .len = len,
           .width = width,
           .height = height,
           .codec = codec,
           .osd = VisibleOsdTexts()};
    draws_.push_back(std::move(d));
    if (h == 0)
        return MEDIA_ERR_INVALID_HANDLE;
    if (pixels == nullptr)
        return MEDIA_ERR_BUFFER;
    // Only a successful draw counts as a picture for MediaGetSnapshot.
    hadPicture_ = true;
    return MEDIA_OK;
}

void FakeMediaApi::MediaShowLastVideo(HMEDIA) {
    Guard g(mutex_);
    Note("MediaShowLastVideo");
    // A redraw records only which OSD texts were visible.
    redraws_.push_back(VisibleOsdTexts());
}

void FakeMediaApi::MediaFillVideo(HMEDIA, COLORREF) {
    Guard g(mutex_);
    Note("MediaFillVideo");
}

void FakeMediaApi::MediaSetDisplayRect(HMEDIA, RECT rect) {
    Guard g(mutex_);
    Note("MediaSetDisplayRect");
    displayRect_ = rect;
}

void FakeMediaApi::MediaSetDrawFromMemory(HMEDIA, BOOL) {
    Guard g(mutex_);
    Note("MediaSetDrawFromMemory");
}

void FakeMediaApi::MediaSetVolume(HMEDIA h, int volume) {
    Guard g(mutex_);
    Note("MediaSetVolume");
    // Without a handle or with hasAudioOutput false the volume stays as it was, and MediaGetVolume
    // answers 0.
    if (h != 0 && hasAudioOutput)
        volume_ = volume;
}

void FakeMediaApi::MediaSetDeinterlace(HMEDIA h, BOOL on) {
    Guard g(mutex_);
    Note("MediaSetDeinterlace");
    if (h != 0)
        deinterlace_ = on != 0;
}

bool FakeMediaApi::Deinterlace() const {
    Guard g(mutex_);
    return deinterlace_;
}

int FakeMediaApi::MediaGetVolume(HMEDIA h) {
    Guard g(mutex_);
    Note("MediaGetVolume");
    return h != 0 && hasAudioOutput ? volume_ : 0;
}

OsdId FakeMediaApi::MediaAddOsdText(HMEDIA h, const char* text, int y, BOOL visible) {
    Guard g(mutex_);
    Note("MediaAddOsdText");
    if (h == 0 || text == nullptr)
        return 0;
    // Ids count up from nextOsd_, and 0 is the failure answer; new items get a fixed default
    // place, size and colour.
    const OsdId id = nextOsd_++;
    osd_[id] = OsdItem{text, visible != 0, 7, y, 500, 20, 0xFFFFFF};
    return id;
}

OsdId FakeMediaApi::MediaSetOsdText(HMEDIA h, OsdId id, const char* text, BOOL visible, int x, int y, int width,
                                    int height, COLORREF colour) {
    Guard g(mutex_);
    Note("MediaSetOsdText");
    if (h == 0 || id == 0)
        return 0;
    // An unknown id is not created: the call answers 0. A known one has every field replaced, a
    // null text becoming empty.
    auto it = osd_.find(id);
    if (it == osd_.end())
        return 0;
    it->second = OsdItem{text ? text : "", visible != 0, x, y, width, height, colour};
    return id;
}

void FakeMediaApi::MediaRemoveOsd(HMEDIA, OsdId id) {
    Guard g(mutex_);
    Note("MediaRemoveOsd");
    osd_.erase(id);
}

int FakeMediaApi::MediaOpenAudio(HMEDIA h, int codec) {
    Guard g(mutex_);
    Note("MediaOpenAudio");
    // The codec is recorded even when a null handle makes the call fail.
    audioOpened_.push_back(codec);
    return h == 0 ? MEDIA_ERR_INVALID_HANDLE : MEDIA_OK;
}

int FakeMediaApi::MediaDecodeAudio(HMEDIA h, const BYTE* data, int len, int codec) {
    Guard g(mutex_);
    Note("MediaDecodeAudio");
    Audio a;
    a.codec = codec;
    if (data && len > 0)
        a.data.assign(data, data + len);
    audio_.push_back(std::move(a));
    return h == 0 ? MEDIA_ERR_INVALID_HANDLE : MEDIA_OK;
}

int FakeMediaApi::MediaResetAudio(HMEDIA h, BOOL silence) {
    Guard g(mutex_);
    // The silence flag goes into the call name, so tests count the two kinds apart.
    Note(silence ? "MediaResetAudio(silence)" : "MediaResetAudio");
    return h == 0 ? MEDIA_ERR_INVALID_HANDLE : MEDIA_OK;
}

int FakeMediaApi::MediaGetSnapshot(HMEDIA h, BYTE** ppBmp) {
    Guard g(mutex_);
    Note("MediaGetSnapshot");
    // A preset snapshot is copied out first; without one, a handle that has seen a picture gets a
    // two-byte block holding 'BM'. Both are tracked in live_.
    if (h != 0 && !snapshot.empty()) {
        auto* copy = new BYTE[snapshot.size()];
        std::copy(snapshot.begin(), snapshot.end(), copy);
        live_[copy] = snapshot.size();
        *ppBmp = copy;
        return 1;
    }
    if (h == 0 || !hadPicture_)
        return 0;
    auto* block = new BYTE[2]{'B', 'M'};
    live_[block] = 2;
    *ppBmp = block;
    return 1;
}

void FakeMediaApi::MediaFreeBuffer(BYTE* block) {
    Guard g(mutex_);
    if (block == nullptr)
        return;
    // LiveBlocks counts live_, and the destructor no longer frees a block erased here.
    live_.erase(block);
    delete[] block;
}

}  // namespace testsupport
