#pragma once
// Reads one recording file frame by frame, forwards and backwards. Every
// header read forwards stays on the back-step stack, so the frame before the
// current position is found by its length without searching the file.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "recording/FrameRecord.h"

class CSDCardLoader {
public:
    explicit CSDCardLoader(int format);
    virtual ~CSDCardLoader();
    CSDCardLoader(const CSDCardLoader&) = delete;
    CSDCardLoader& operator=(const CSDCardLoader&) = delete;

    // Closes any open file, empties the back-step stack and opens path (UTF-8)
    // for reading. The look-ahead caches and m_nTimeOffset stay. Returns m_bOpen.
    virtual bool Open(const std::string& path);
    // One step by READ_* mode: a record (the caller owns it), an end record
    // where nothing lies further in that direction (the file stays open
    // where it stands, so a read the other way goes on from there), or null
    // (not open; READ_SKIP passed over a frame).
    virtual FrameRecord* ReadFrame(int mode) = 0;
    // Positions the loader at the first video key frame whose time is at or
    // after the given date and time; past the last one, the last whose time
    // reads; the file's first key frame when none does. Where the loader was
    // placed inside the file (SetFilePosition: an index row's spot) the
    // search starts there when the frame there lies before the time, and
    // reads back from there only as far as frames at or after the time go
    // (camera clocks do not run backwards), and not on over a run of junk
    // longer than kBackStepPiece: about the bytes from the spot to the frame
    // found. The frames behind the frame found are then put back
    // on the back-step stack as reading backwards asks for them. From the
    // file's start the search reads every header before the frame found and
    // leaves them on the stack.
    virtual void SeekSearchTime(std::tm time) = 0;
    // Puts every header from the current position to the end of the file on
    // the back-step stack, so reverse play starts at the last frame.
    virtual void ReserveFrameData() = 0;
    // Looks over the file's first frames without moving: false when no frame
    // of the file reads (it cannot be played); *audioCodec becomes the
    // REC_AUDIO_* codec of the first audio frame among them, -1 when none.
    virtual bool ProbeFrames(int* audioCodec) = 0;
    // Headers on the back-step stack.
    virtual size_t BackStepCount() const = 0;
    // Reverse play asks before it reads back: true when the back-step stack
    // holds keyFrames video key pictures and the video frame below the
    // oldest of them (key-marked video records next to one another in one
    // second count as one key picture), or reaches the file's first frame.
    // Otherwise a bounded piece of the reading that puts back the frames
    // before the stack is done, and false while more is to do, so that no
    // one call holds its caller long: a call reads at most kBackStepPiece
    // bytes, the counting of a second whose frames run far on included;
    // only a single frame longer than that, which must be read whole to be
    // known as one, takes more (that frame and its header).
    virtual bool PrepareBackSteps(int keyFrames) = 0;
    static constexpr int64_t kBackStepPiece = 2 << 20;
    // Moves the open file to a byte offset from 0 to the file's size and
    // empties the back-step stack: what lay behind the old position is not
    // behind the new one; the first read backwards puts back what is. False,
    // with nothing changed, when no file is open or the offset lies outside it.
    // Where the loader was placed stays its spot for a time search.
    bool SetFilePosition(int64_t offset);
    // The open file's size in bytes (0 when none is open).
    int64_t FileSize() const { return m_bOpen ? m_nFileSize : 0; }
    // Bytes read from recording files since the loader was made.
    int64_t BytesRead() const { return m_nBytesRead; }

    int32_t m_nTimeOffset = 0;  // added to the 300-byte layout's time word
    FILE* m_pFile = nullptr;
    bool m_bOpen = false;
    int32_t m_nFormat;

protected:
    virtual void ClearHeaders() = 0;
    void Close();

    // The stream. m_pFile is the open recording; its bytes are read through
    // a window of memory at the loader's own position, with the semantics of
    // a buffered stream: m_bEof, the end-of-file indicator, is set only by a
    // read that runs out of data and cleared by every seek. Seeking costs
    // nothing, so the look-ahead's return and reverse play's steps back stay
    // in memory.
    bool ReadBytes(void* dst, int64_t n);
    bool SeekTo(int64_t pos);  // false for a negative position
    bool SeekBy(int64_t delta);
    int64_t Tell() const { return m_nPos; }
    int64_t BytesLeft() const { return m_nPos < m_nFileSize ? m_nFileSize - m_nPos : 0; }
    // After a failed header read that began at start: the position goes back
    // there; ranOut tells whether the data simply ended.
    void RestoreAfterFailure(int64_t start, bool ranOut);
    // A new payload array of n bytes (plus zero padding), filled from the
    // stream; null when the bytes cannot be read.
    uint8_t* ReadPayload(int64_t n);
    // Reading backwards: brings [from, to) into the window, placed so that
    // the bytes before it come along.
    void PrefetchBehind(int64_t from, int64_t to);
    // While one is set, the window is filled with no more bytes than keep
    // BytesRead() at or below the limit, unless the bytes a read needs go
    // past it: a bounded piece of work reads what it checks, no more.
    class ReadLimit {
    public:
        ReadLimit(CSDCardLoader* l, int64_t limit) : l_(l), old_(l->m_nReadLimit) { l->m_nReadLimit = limit; }
        ~ReadLimit() { l_->m_nReadLimit = old_; }
        ReadLimit(const ReadLimit&) = delete;
        ReadLimit& operator=(const ReadLimit&) = delete;

    private:
        CSDCardLoader* l_;
        int64_t old_;
    };
    // Bytes of a window fill: up to `wanted`, within the limit, and at
    // least `needed`.
    int64_t FillBytes(int64_t needed, int64_t wanted) const;
    // The file's bytes [pos, pos + n) in the window, without moving the
    // position; n at most PeekLimit(). Null when they cannot be read. The
    // pointer holds until the next read or peek.
    const uint8_t* PeekBytes(int64_t pos, int64_t n);
    int64_t PeekLimit() const { return m_nWinCap / 2; }

    // The steps both header layouts take alike, for a layout L described in
    // SDCardLoaderLayout.h. The back-step stack is the layout's own.
    // Reads the header at the position and takes it when it is sound (below);
    // otherwise goes on at the next sound one, however far on. On
    // failure the position stays where the read began.
    template <class L>
    bool ReadLayoutHeader(typename L::Header* h, int64_t* payloadBytes);
    // The start of the first sound frame header at or after from, up to the
    // file's end, or -1. The search runs a piece of the window at a time.
    template <class L>
    int64_t FindNextLayoutHeader(int64_t from);
    // A header whose own fields are in range and whose frame fits in the file.
    template <class L>
    bool HeaderFieldsValid(const typename L::Header& h, int64_t at) const;
    // The start of the first header in [from, last] whose fields are valid, or -1.
    template <class L>
    int64_t NextValidHeader(int64_t from, int64_t last);
    // A sound header: fields valid, and no other valid header begins inside
    // its frame, so its length swallows no frame. What follows its end is
    // the next frame, or junk that the next read passes over.
    template <class L>
    bool HeaderSound(const typename L::Header& h);
    template <class L>
    bool SkipLayoutPayload(const typename L::Header& h);
    template <class L>
    FrameRecord* ReadLayoutRecord(const typename L::Header& h, int64_t payloadBytes);
    // ReadFrame for a layout whose back-step stack is *stack. Where a read
    // fails, atEnd(failedAt, mode) gives the record to hand out (the
    // loader's end of data); countAhead(&header) sets a kept header's frame
    // count from the frames after it.
    // What the reading back of the frames before the stack has found so
    // far, kept between calls while the stack's floor stays.
    template <class Header>
    struct BackScan {
        int64_t target = -1;        // frames that begin before it are wanted; -1: nothing kept
        int64_t low = 0;            // every valid header from here up to target is known
        int64_t validAbove = -1;    // the lowest of them; -1: none
        std::vector<Header> found;  // the frames among them, from target down
        // The lowest of found known to begin a run of its second (the one
        // below it is of another second, or it is the file's first frame).
        size_t anchor = SIZE_MAX;
        // The count of the run found[0] belongs to, which goes on above
        // target (the stack's frames, then those after the position): the
        // video frames after its first one counted so far, and where
        // forward reading goes on (a frame's start, or where the search for
        // one after damage goes on).
        bool tailStarted = false;
        bool tailDone = false;
        int tailVideo = 0;
        int64_t tailCursor = -1;
        bool tailSearching = false;
    };
    // One window of the bytes below sc->low read: the frames there join
    // sc->found (down to `first`). False when nothing further back can be read.
    template <class L>
    bool ScanBackWindow(BackScan<typename L::Header>* sc, int64_t first);
    // The count of the newest run below the stack (above): true once known,
    // false when the bytes allowed (this call's, from readBefore) ran out first.
    template <class L>
    bool CountNewestRun(const std::vector<typename L::Header>& stack, BackScan<typename L::Header>* sc, int64_t pos,
                        int64_t readBefore, int64_t budget, bool mustProgress);
    // The next frame forwards from *at for a bounded piece of work: 1 with
    // *h (a frame at *at), 0 when no frame follows, -1 when the bytes
    // allowed ran out first (*at and *searching then say where to go on).
    template <class L>
    int NextFrameWithin(int64_t* at, bool* searching, typename L::Header* h, int64_t readBefore, int64_t budget,
                        bool mustProgress);
    // The time search from the loader's spot; the frame found, or -1 when
    // the file has no key frame whose time reads (the search from the
    // start then decides).
    template <class L>
    int64_t SearchFromSpot(LocalSeconds wanted);
    template <class L, class AtEnd, class CountAhead, class Remember>
    FrameRecord* ReadLayoutFrame(std::vector<typename L::Header>* stack, BackScan<typename L::Header>* scan, int mode,
                                 AtEnd atEnd, CountAhead countAhead, Remember remember);
    // Puts back on the bottom of the back-step stack the frames just below
    // it (below the position when the stack is empty: the file entered past
    // its start), from the start of a second's run on, with the counts and
    // the look-ahead cache forward reading from the file's start leaves. The
    // reading goes back from the stack, a window at a time, until such a
    // start is found; true when that is done (or nothing lies below), false
    // when `budget` bytes were read first, with what was found kept in *scan.
    // remember(last, n) sets the look-ahead cache to what counting the run
    // of `last` leaves.
    // mustProgress: the call may read past `budget` to check one frame
    // when it has read nothing yet (the caller read nothing before it).
    template <class L, class Remember>
    bool ExtendBackSteps(std::vector<typename L::Header>* stack, BackScan<typename L::Header>* scan,
                         Remember remember, int64_t budget, bool mustProgress = true);
    template <class L, class Remember>
    bool PrepareBackStepsIn(std::vector<typename L::Header>* stack, BackScan<typename L::Header>* scan,
                            Remember remember, int keyFrames);
    // Grouping of the headers by second, shared by the time search and the
    // reserve: the frames of a second get its video frame count.
    template <class L>
    void GroupAndPush(std::vector<typename L::Header>* stack, const typename L::Header& h);
    template <class L>
    void CloseGroup(std::vector<typename L::Header>* stack);
    template <class L>
    void SeekSearchTimeIn(std::vector<typename L::Header>* stack, std::tm t);
    template <class L>
    void ReserveFrameDataIn(std::vector<typename L::Header>* stack);
    template <class L>
    bool ProbeFramesIn(int* audioCodec);
    void ResetGroup() {
        m_nGroupSize = 0;
        m_nGroupKey = 0;
        m_nGroupVideo = 0;
    }

    bool m_bEof = false;
    int64_t m_nFileSize = 0;

    // Frames found sound lately (offset, length), so the look-ahead count
    // and the read after it check each frame once.
    struct SoundFrame {
        int64_t offset = -1;
        int32_t length = 0;
    };
    static constexpr size_t kSoundFrames = 1024;
    SoundFrame m_soundFrames[kSoundFrames];

    // The last search for a frame after damage: where it began and what it
    // found (-1: nothing up to the file's end). The file does not change
    // while it is open, so the answer holds until the next Open.
    int64_t m_nResyncFrom = -1;
    int64_t m_nResyncFound = -1;

    // No frame begins before this position (known since the last Open).
    int64_t m_nNothingBefore = 0;
    // Where the loader was placed: 0 after Open, the offset of the last
    // SetFilePosition. A time search starts there.
    int64_t m_nPlacedAt = 0;
    // BytesRead() that window fills keep within (ReadLimit).
    int64_t m_nReadLimit = INT64_MAX;
    // Pieces of reading back smaller than this wait for the next call.
    static constexpr int64_t kMinBackPiece = 64 << 10;
    // The frames from here up to the position are on the back-step stack;
    // those before it are not (yet).
    int64_t m_nStackFloor = 0;

    // Group of the second being scanned: the top m_nGroupSize stack entries.
    size_t m_nGroupSize = 0;
    int64_t m_nGroupKey = 0;
    int m_nGroupVideo = 0;

private:
    bool ReadAt(int64_t pos, void* dst, int64_t n);
    bool FillForward(int64_t from, int64_t to);

    static constexpr int64_t kWindow = 1 << 20;
    static constexpr int64_t kMinWindow = 4 << 10;
    int64_t m_nPos = 0;
    int64_t m_nBytesRead = 0;
    std::unique_ptr<uint8_t[]> m_pWindow;  // kept across files
    int64_t m_nWinCap = 0;                  // its size: up to kWindow, no more than a small file needs
    int64_t m_nWinStart = 0;
    int64_t m_nWinLen = 0;
};
