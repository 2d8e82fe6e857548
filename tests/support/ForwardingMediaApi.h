/*
 * Forwards each media call unchanged to the API given at construction and returns that API's
 * result. A test derives from it and overrides only the calls it watches, calling the base version
 * to keep the target's behaviour. No state of its own is kept, so every handle, run and buffer
 * belongs to the target.
 */
#pragma once
// Passes every call on to another media API (the real library, as a rule),
// so that a test or benchmark overrides only the calls it watches.
#include "playback/MediaApi.h"

namespace testsupport {

class ForwardingMediaApi : public lumivo::IMediaApi {
public:
    // The target is held by reference and not owned: it must outlive this object, and destroying
    // this object leaves the target untouched.
    explicit ForwardingMediaApi(lumivo::IMediaApi& to) : to_(to) {}

    HMEDIA MediaCreate(HWND v, HWND m) override { return to_.MediaCreate(v, m); }
    void MediaDestroy(HMEDIA h) override { to_.MediaDestroy(h); }
    // The picture block written to pic comes from the target. It goes back through
    // MediaFreeBuffer, which also forwards, so the block returns to the API that handed it out.
    int MediaDecodeVideo(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index, BYTE** pic,
                         int* size) override {
        return to_.MediaDecodeVideo(h, d, len, w, ht, type, codec, index, pic, size);
    }
    int MediaDecodeVideoInto(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                             BYTE* pic, int capacity, int* size) override {
        return to_.MediaDecodeVideoInto(h, d, len, w, ht, type, codec, index, pic, capacity, size);
    }
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return to_.MediaDrawDecodedVideo(h, p, len, w, ht, codec);
    }
    int MediaRunDecodeVideo(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                            BYTE* pic, int capacity, int* size) override {
        return to_.MediaRunDecodeVideo(h, d, len, w, ht, type, codec, index, pic, capacity, size);
    }
    int MediaRunDecodeVideoShown(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                                 BYTE* pic, int capacity, int* size, int* shown) override {
        return to_.MediaRunDecodeVideoShown(h, d, len, w, ht, type, codec, index, pic, capacity, size, shown);
    }
    // The tag passes through as given, and picTag and held are filled only by the target; this
    // class reads none of the outputs.
    int MediaDecodeVideoTagged(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                               uint32_t tag, BYTE* pic, int capacity, int* size, uint32_t* picTag,
                               BOOL* held) override {
        return to_.MediaDecodeVideoTagged(h, d, len, w, ht, type, codec, index, tag, pic, capacity, size, picTag, held);
    }
    int MediaDrainVideo(HMEDIA h, BYTE* pic, int capacity, int* size, uint32_t* picTag) override {
        return to_.MediaDrainVideo(h, pic, capacity, size, picTag);
    }
    int MediaVideoFrameUnit(int codec, const BYTE* d, int len) override { return to_.MediaVideoFrameUnit(codec, d, len); }
    // waitMs passes through unchanged, so any waiting happens in the target.
    int MediaRunFramesLeft(HMEDIA h, int waitMs) override { return to_.MediaRunFramesLeft(h, waitMs); }
    // Finish and cancel both forward because the run's state lives only in the target. An override
    // of either should still call the base, or the target's run never ends.
    void MediaRunFinish(HMEDIA h) override { to_.MediaRunFinish(h); }
    void MediaRunCancel(HMEDIA h) override { to_.MediaRunCancel(h); }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return to_.MediaDrawKeptVideo(h, p, len, w, ht, codec);
    }
    void MediaShowLastVideo(HMEDIA h) override { to_.MediaShowLastVideo(h); }
    void MediaFillVideo(HMEDIA h, COLORREF c) override { to_.MediaFillVideo(h, c); }
    void MediaSetDisplayRect(HMEDIA h, RECT rc) override { to_.MediaSetDisplayRect(h, rc); }
    void MediaSetDrawFromMemory(HMEDIA h, BOOL on) override { to_.MediaSetDrawFromMemory(h, on); }
    void MediaSetVolume(HMEDIA h, int v) override { to_.MediaSetVolume(h, v); }
    int MediaGetVolume(HMEDIA h) override { return to_.MediaGetVolume(h); }
    void MediaSetDeinterlace(HMEDIA h, BOOL on) override { to_.MediaSetDeinterlace(h, on); }
    // The returned id is the target's. Later set and remove calls must reach the same target to
    // match it.
    OsdId MediaAddOsdText(HMEDIA h, const char* t, int y, BOOL vis) override { return to_.MediaAddOsdText(h, t, y, vis); }
    OsdId MediaSetOsdText(HMEDIA h, OsdId id, const char* t, BOOL vis, int x, int y, int w, int ht,
                          COLORREF c) override {
        return to_.MediaSetOsdText(h, id, t, vis, x, y, w, ht, c);
    }
    void MediaRemoveOsd(HMEDIA h, OsdId id) override { to_.MediaRemoveOsd(h, id); }
    int MediaOpenAudio(HMEDIA h, int codec) override { return to_.MediaOpenAudio(h, codec); }
    int MediaDecodeAudio(HMEDIA h, const BYTE* d, int len, int codec) override {
        return to_.MediaDecodeAudio(h, d, len, codec);
    }
    int MediaResetAudio(HMEDIA h, BOOL silence) override { return to_.MediaResetAudio(h, silence); }
    // The bitmap written to bmp is allocated by the target, so the caller frees it with
    // MediaFreeBuffer below.
    int MediaGetSnapshot(HMEDIA h, BYTE** bmp) override { return to_.MediaGetSnapshot(h, bmp); }
    void MediaFreeBuffer(BYTE* b) override { to_.MediaFreeBuffer(b); }

private:
    // Because this member is a reference, the class cannot be copy-assigned and cannot be pointed
    // at another target later.
    lumivo::IMediaApi& to_;
};

}  // namespace testsupport
