#pragma once
// H.264 member of the video decoder family: one stream of the H.264 decoder
// kit, each picture written straight into the caller's buffer in the
// display's pixel format.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
// The feed loop: the frame's bytes, then the end of its access unit, then a
// state query and, when a picture is ready, one picture fetched into frame
// (a YV12 frame is filled by the kit, packed formats are converted from the
// planes it lends): the oldest waiting, which in a stream with B-frames is
// that of an earlier frame; its tag goes into *pictureTag. *taken tells
// whether the whole frame went in.
H264FeedResult H264FeedFrame(H264Stream* stream, H264OutputFrame* frame, const BYTE* data, int len,
                             uint32_t* pictureTag = nullptr, bool* taken = nullptr);
// What a record holds: a picture's slices, NAL units without a slice
// (delimiters, parameter sets, SEI: no picture, and no loss), or no NAL unit
// at all (damage).
enum class H264UnitKind { Picture, NoPicture, Nothing };
H264UnitKind H264KindOfUnit(const BYTE* data, int len);
// One picture the stream holds back, fetched as H264FeedFrame does; once
// none waits, the stream lets out what it holds (a flush: decoding then
// starts again at a key frame).
H264FeedResult H264DrainFrame(H264Stream* stream, H264OutputFrame* frame, uint32_t* pictureTag);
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
    int Drain(int pitch, BYTE* out, int* pOutLen, size_t outCapacity) override;
    bool HoldsPictures() const override { return m_bHolding; }
    bool TookFrame() const override { return m_bTook; }
    // The stream carries its own sizes: a picture of another size than the
    // last goes on from the pictures held, each written at its own frame's size.
    bool FollowsStreamSize() const override { return true; }
    void PictureSize(int* width, int* height) const override;

    const H264OutputFrame& OutputFrame() const { return m_OutputFrame; }
    uint32_t Options() const { return m_nOptions; }

private:
    H264Stream* m_pStream = nullptr;
    H264OutputFrame m_OutputFrame{};
    uint32_t m_nOptions = kH264Options;
    bool m_bHolding = false;
    bool m_bTook = false;
    int m_nPitch = 0;  // the last row pitch given, 0 for packed rows
    // The size each frame fed gave, by its tag, until its picture comes.
    struct FedSize {
        uint32_t tag;
        int width, height;
    };
    std::deque<FedSize> m_fedSizes;
    int m_nPictureWidth = 0;
    int m_nPictureHeight = 0;
    // Points the output frame at the caller's buffer for a picture of the
    // size; false when it cannot take it.
    bool Target(BYTE* out, int width, int height, size_t outCapacity);
    // The oldest picture waiting, written at its own frame's size.
    H264FeedResult Fetch(BYTE* out, size_t outCapacity, int* pOutLen);
};

// Bytes of a picture kept in 4:2:0 planes (Y, then V and U of
// (width + 1) / 2 x (height + 1) / 2 each, as YV12); 0 for a size below 1.
size_t Yv12PictureBytes(int width, int height);

// A run of H.264 frames of one group, fed in file order from its key frame
// and decoded several at once on as many threads as the machine gives it
// (the pictures are the same as one thread's). Each picture is kept in the
// decoder's own 4:2:0 planes, laid out as Yv12PictureBytes counts them, in
// the buffer named with its frame, and comes out on the run's own thread
// after its feed returns, at the latest by the end of the run, in the order
// the pictures are shown. A frame that
// gives no picture (one holding parameter sets only, a damaged one) costs
// no other frame its picture: each picture is matched to its own frame.
class CH264RunDecoder {
public:
    CH264RunDecoder() = default;
    ~CH264RunDecoder();
    CH264RunDecoder(const CH264RunDecoder&) = delete;
    CH264RunDecoder& operator=(const CH264RunDecoder&) = delete;

    // Threads a run is decoded on.
    static int Threads();

    // For pictures of the size, deinterlaced or not; false without a stream.
    bool Open(int width, int height, BOOL deinterlace);
    void Close();
    bool Fits(int width, int height) const {
        return m_pStream != nullptr && width == m_nWidth && height == m_nHeight;
    }
    bool Fits(int width, int height, BOOL deinterlace) const {
        return Fits(width, height) && deinterlace == m_bDeinterlace;
    }
    // A key frame starts a run: what an unfinished one named is forgotten.
    // A run that starts at a key picture that is no IDR picture (open
    // groups) is decoded on one thread: its pictures then refer to pictures
    // the run never had, which several threads take as damage.
    void StartRun();
    // Hands a frame to the run's own thread, which decodes it; its picture
    // goes into out (nullptr: decoded only as the reference of later
    // frames), its byte count into *pOutLen and its place among the run's
    // pictures in the order they are shown into *pShown. The caller goes on
    // at once: a frame that costs more than a frame's time to decode stops
    // no picture the caller has to show meanwhile. false when the run is
    // known to be broken: nothing more of it is decoded.
    bool Feed(const BYTE* data, int len, BYTE* out, size_t capacity, int* pOutLen, int* pShown = nullptr);
    // The frames handed over and not yet decoded, after waiting up to waitMs
    // for none to be left: with none, Finish has only the pictures held back
    // to write.
    size_t FramesLeft(int waitMs);
    // Writes every picture still to come; after it no buffer of the run is
    // written. The next run starts at a key frame.
    void Finish();
    // Forgets the run: no buffer it named is written any more.
    void Cancel();
    // A frame of the run was not fed (refused before it came here): the
    // pictures of the frames fed before it still come out, later ones are
    // refused.
    void Break();
    // Frames fed whose pictures have not come out (nor will, for those
    // that hold none, until the run finishes).
    size_t Pending();
    // Test seam: called on the run's thread before each frame is decoded.
    void SetBeforeDecodeForTest(std::function<void()> hook);

private:
    struct Target {
        uint32_t tag;
        BYTE* out;
        size_t capacity;
        int* pOutLen;
        int* pShown;
        bool picture;  // its unit holds slices
    };
    struct Job {
        std::vector<BYTE> unit;
        Target target;
        bool breaks;  // the run breaks here
    };
    // To the run's thread; false without one (the caller decodes it).
    bool HandOver(Job& job);
    // The run's thread: decodes the frames handed over, in order.
    void Work();
    void Decode(Job& job);
    // Until the run's thread has decoded everything handed over (dropped
    // first when drop); after it the caller may touch the run's state.
    void WaitIdle(bool drop = false);
    void StopThread();
    // Writes each picture that has come out into its frame's buffer.
    void Collect();
    // Writes a picture lent by stream into the buffer of the target of its tag.
    void Write(const H264Picture& pic, uint32_t rc, std::deque<Target>& targets, int shown);
    // Damage is concealed otherwise on several threads than on one: the run
    // is decoded again on one thread, as forward play decodes it, and its
    // pictures written anew.
    void RedoOnOneThread();
    // The run is over: what has not come out never will.
    void LoseFed() {
        m_bBroken = true;
        m_targets.clear();
    }

    H264Stream* m_pStream = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    BOOL m_bDeinterlace = FALSE;
    uint32_t m_nNextTag = 0;
    int m_nShown = 0;  // pictures of the run come out so far
    // The run's units and targets, kept for decoding it again after damage.
    std::vector<std::vector<BYTE>> m_units;
    std::deque<Target> m_runTargets;
    bool m_bDamaged = false;
    std::atomic<bool> m_bBroken{true};
    std::deque<Target> m_targets;

    // Between the caller and the run's thread. The state above is the run
    // thread's while a job is handed over, the caller's when none is.
    std::mutex m_jobsMutex;
    std::condition_variable m_wake;  // a job handed over, or the thread to end
    std::condition_variable m_idle;  // every job done
    std::deque<Job> m_jobs;
    bool m_working = false;
    bool m_quit = false;
    std::function<void()> m_beforeDecode;
    std::thread m_thread;
};
