#pragma once
// The playback engine: owns the media object of the video area, pulls frames
// from the current loader, paces, decodes and draws them forwards and
// backwards, and keeps the two on-screen text lines and the video layout.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/Media.h"
#include "playback/EngineFrames.h"
#include "playback/FrameSource.h"
#include "playback/PicturePool.h"
#include "playback/PlayState.h"
#include "playback/ReverseQueues.h"
#include "platform/WinTypes.h"
#include "recording/FrameRecord.h"
#include "recording/TimeValues.h"

namespace lumivo {
class IMediaApi;
class IVideoArea;
}  // namespace lumivo

// Panel modes of the main window.
enum : int {
    VIEW_PLAYLIST = 0,
    VIEW_EVENT_SEARCH = 1,
    VIEW_TIME_SEARCH = 2,
};

// What the engine asks of the panel that owns it.
class IPlayerOwner {
public:
    virtual ~IPlayerOwner() = default;
    // Put the buttons in the stopped layout. Called on whichever thread stops
    // playback, the playback thread included: never wait for the GUI thread here.
    virtual void OnPlayerStopped() = 0;
};

// Media library codec ids of a frame record; 0 for a codec field it does not know.
int VideoCodecFlag(const FrameRecord& rec);
int AudioCodecFlag(const FrameRecord& rec);

class CLumivo {
public:
    // Decoded pictures reverse play may hold at once, and the most of one
    // span of a group: while a span is drawn, the span before it is decoded
    // into the room the bound leaves and that the pictures drawn free.
    static constexpr int64_t kReverseCapBytes = int64_t{512} << 20;
    static constexpr int64_t kReverseSpanBytes = kReverseCapBytes;
    // A span holds at least the largest picture a decoder takes.
    static_assert(int64_t{kMaxPictureSide} * kMaxPictureSide * 4 <= kReverseSpanBytes);
    // A lower bound for both (a test's small pictures cut into spans as
    // large ones are); 0 puts the bounds above back.
    void SetReverseBound(int64_t bytes);

    CLumivo(HWND hVideoWnd, FrameSource source);
    CLumivo(HWND hVideoWnd, FrameSource source, lumivo::IMediaApi& api);
    virtual ~CLumivo();
    CLumivo(const CLumivo&) = delete;
    CLumivo& operator=(const CLumivo&) = delete;

    void CreateMediaObject(HWND hVideoWnd);
    void ReleaseMedia();

    void SetPlayState(int state);
    int GetPlayState() const { return m_nPlayState.load(); }
    // After one render step of a single-frame step: pause, keeping the speed
    // and the pacing time. Only a step this turn's render acted on ends: a
    // step pressed after the render read the state, or any other state set
    // meanwhile by another thread, stays for the next turn.
    void FinishStep();
    void StepSpeed(bool slow);
    int GetSpeedIndex() const { return m_nSpeedIndex.load(); }
    void SetSpeedIndex(int index);
    void UpdateSpeedText();
    void SetSpeedText(const std::string& text);
    std::string GetSpeedText() const;
    // The pacing clock: 0 shows the next frame at once.
    void SetLastRender(DWORD ms) { m_dwLastRender.store(ms); }
    DWORD GetLastRender() const { return m_dwLastRender.load(); }

    void ClearFrameQueues();
    void ClearEndOfFile();
    bool IsEndOfFile() const { return m_bEndOfFile.load(); }
    // The end flag was set by reading back to the recording's first picture.
    bool IsAtRecordingStart() const { return m_bEndOfFile.load() && m_nEndDirection.load() == END_REVERSE; }

    // One step of forward or reverse play; the time of the frame handled, or -1.
    LocalSeconds ForwardRender();
    LocalSeconds ReverseRender();

    void UpdateOsd(LocalSeconds time);
    void LayoutVideoWindow();

    // The file name of the first text line: the part of the path after its last '/'.
    void SetFileName(const std::string& path);
    std::string GetFileName() const;
    void RemoveOsdTexts();
    void ClearVideo();
    // Draws the last decoded picture again (after the window was uncovered).
    void ShowLastVideo();
    void ResizeVideo(RECT rc);
    void Mute(BOOL mute);
    // The volume to come back to after muting, and the sound's volume now.
    void SetVolume(int volume);
    void SetDeinterlace(BOOL on);
    // Frees a snapshot image GrabPicture handed out.
    void FreeSnapshot(BYTE* bmp);
    // The time of the picture drawn last and the name of the open recording;
    // the result is the snapshot's (1 with an image in *bmp, 0 without).
    int GrabPicture(std::string* name, BYTE** bmp, LocalSeconds* time);

    // Set by the panel when it opens a recording (or moves on to the next or
    // previous one): the source to read from, and what the recording is called.
    void SetFrameSource(FrameSource source);
    void SetOpenRecording(const std::string& path);
    // The recording's sound (REC_AUDIO_*, -1 none) for the on-screen text
    // from its first picture on; its audio frames update it as they come.
    void SetRecordingAudioCodec(int recAudioCodec);
    // Frees the current frame and gives an empty one: a freshly opened
    // recording shows no time until its first frame.
    void ResetCurrentFrame();

    void SetOsdEnabled(bool on) { m_bOsd.store(on); }
    bool IsOsdEnabled() const { return m_bOsd.load(); }
    void SetFullScreen(bool on) { m_bFullScreen.store(on); }
    bool IsFullScreen() const { return m_bFullScreen.load(); }
    void SetMainClientRect(RECT rc);
    RECT GetMainClientRect() const;
    void SetVideoArea(lumivo::IVideoArea* area);
    // The main window's panel mode, read when the layout runs.
    void SetViewModeSource(const std::atomic<int>* viewMode);
    void SetOwner(IPlayerOwner* owner) { m_pPlaybackDlg.store(owner); }

    HMEDIA GetMedia() const { return m_hMedia.load(); }
    // Time of the last frame shown (-1 before the first one since the recording opened).
    LocalSeconds GetLastFrameTime() const;
    // Time of the current frame: the frame forward play handled last.
    LocalSeconds GetCurrentFrameTime() const;
    // Time of the picture on screen, for the text lines over it; before the
    // first picture of a recording, the current frame's.
    LocalSeconds GetPictureTime() const;
    // A picture of the open recording is on screen: play goes on after it.
    bool HasPictureOnScreen() const;
    void GetPictureSize(int* width, int* height) const;
    // Decoded pictures waiting in the reverse queues, and their bytes.
    size_t QueuedPictureCount() const;
    int64_t QueuedPictureBytes() const;

    // Serialises every call into the media object; the panel and the main
    // window take it for their own fill, display-rectangle and redraw calls.
    std::recursive_mutex& MediaLock() const { return m_csMedia; }

private:
    enum DecodeChain { CHAIN_BROKEN = 0, CHAIN_FORWARD = 1, CHAIN_REVERSE = 2 };
    enum EndDirection { END_FORWARD = 1, END_REVERSE = 2 };
    // What the engine read, as its forward and reverse play share it.
    using PlacedFrame = ::PlacedFrame;
    using FrameMix = ::FrameMix;

    // Places in the files read: the next forward read, the picture on screen
    // and the key frame it was decoded from, and the key frame forward play
    // decoded last.
    struct Places {
        // Recordings opened since the engine was made: the `recording` of
        // every place read in the open one.
        int64_t recording = 0;
        int64_t next = 0;  // place of the next forward read in the open recording
        FramePlace shown;
        FramePlace shownKey;
        bool shownKnown = false;
        bool shownKeyKnown = false;
        bool shownIsKey = false;  // reverse play drew a key picture last
        FramePlace forwardKey;
        // The frame the last forward read handed out (none after a skip or
        // a read backwards).
        FramePlace handed;
        bool handedKnown = false;
        // The next forward read is the first of a recording just opened or
        // moved on to: fast play passes nothing over before it.
        bool readFromStart = false;
        // The loader's count of the second being read covers it whole: the
        // frames were read with READ_NEXT since a second's first frame.
        bool countedWhole = false;
    };

    // Pacing by recording time, on the clock m_dwLastRender keeps.
    struct Pacing {
        double carryMs = 0;  // the part of a millisecond still owed
        bool waitedForPicture = false;  // a step waited since the last picture drawn
        // The recording position of the frame paced last, and the frames
        // read since it was taken.
        bool havePosition = false;
        double positionMs = 0;
        int readsSincePosition = 0;
        // How long fast play waited for a step that met the end of the recording.
        double endWaitMs = 0;
        // The second being read (the place of its first frame), from which
        // the frames per second are measured.
        bool haveSecond = false;
        bool secondFromStart = false;  // reading began inside it
        LocalSeconds second = 0;
        int64_t secondStart = 0;
        double framesPerSecond = 0;
    };

    // What forward reading (frames passed over left out) tells of the
    // groups of pictures.
    struct ForwardGroups {
        FrameMix read;
        int videoSinceKey = 0;  // video frames since the last key frame
        bool videoSinceKeyKnown = false;
        // Frames of any kind since the last key frame, those passed over included.
        int64_t framesSinceKey = 0;
        bool framesSinceKeyKnown = false;
        int keyInterval = 0;      // pictures from one key frame to the next
        int framesPerSecond = 0;  // video frames a second, as the camera counts them
        // The second of the last video frame read: sound records far from
        // any picture are paced by their own times.
        bool haveVideoTime = false;
        LocalSeconds videoTime = 0;
        // The last fast step read as far as it may without meeting a key
        // frame: the next one passes nothing over and reads on.
        bool seekingKey = false;
    };

    // Access units as forward reading meets them: a recorder may cut one
    // into several records (parameter sets, an SEI, each slice a record).
    struct UnitReading {
        bool afterSlices = true;    // the video record read last held slices (or nothing tells otherwise)
        // The last slices read were a frame's first field: the units
        // ahead of its second field begin an access unit of the same picture.
        bool pairOpen = false;
        bool keyUnit = false;       // the access unit being read began a group
        bool pictureBegun = false;  // the access unit being read met its first slices
        bool cut = false;           // this recording cuts access units into several records
        int unitRecords = 0;        // video records of the access unit being read
        // Of them those that hold slices, a delimiter alone, or the units
        // ahead of a second field.
        int unitSliceRecords = 0;
        // Video records of an access unit that is no key picture's, and of
        // the last key picture's: what the loader's count of video records
        // a second is made of.
        double recordsPerPicture = 1;
        bool recordsPerPictureKnown = false;
        int keyUnitRecords = 1;
        int keySliceRecords = 0;  // as unitSliceRecords, of the last key picture's unit (0: none read)
        // Pictures of the second being read, and of the second before when
        // it was read whole: cameras keep their rate from second to second.
        bool secondKnown = false;  // reading went on from the second before's first frame
        bool secondBegun = false;  // the second being read was met at its first frame
        LocalSeconds second = 0;
        int secondPictures = 0;
        int lastSecondPictures = 0;
        // Of the second's first picture, its place after the last key
        // picture (-1: not known), and whether the second holds a key
        // picture's unit read.
        int secondFirstIndex = -1;
        bool secondKeyUnit = false;
    };

    // A frame forward play fed to the decoder, until its picture is shown: a
    // decoder that shows pictures in another order than their frames come
    // (H.264 with B-frames) gives it during a later step, or at the end.
    struct FedFrame {
        uint32_t tag = 0;
        LocalSeconds time = 0;
        FramePlace place;
        FramePlace key;
        bool keyKnown = false;
        int width = 0;
        int height = 0;
        int codec = 0;
    };
    struct ForwardOrder {
        std::deque<FedFrame> fed;
        uint32_t nextTag = 0;
        bool mayHold = false;     // frames went to the decoder since it last let out all it held
        bool reordering = false;  // pictures came out after later frames went in
        bool draining = false;    // the end was met: what the decoder holds is shown, a picture a step
        // Catching up to the picture on screen: the pictures up to it are not shown again.
        bool hiding = false;
        uint32_t hideThrough = 0;
    };

    // What one forward step does, settled before it reads.
    struct ForwardPlan {
        int state = PLAY_STATE_PLAY;
        int readMode = READ_NEXT;  // READ_STEP for a single step
        int speed = 0;
        bool fast = false;  // only key frames are shown: each step lands on one
        int skips = 0;      // frames passed over before the read
        int readLimit = 1;  // frames the step reads at most, those passed over included
        // The recording time the step is expected to move on; -1 or 0: read
        // at once (0: the pacing still moves on by what is read).
        double stepMs = -1;
    };

    void Init(HWND hVideoWnd, FrameSource source);
    PlacedFrame ReadSource(int mode);
    // Play that begins inside a second (a search, a step, reverse play
    // before): the loader counts that second's frames from where reading
    // begins, the frames before left out, and the pictures would come too
    // slowly. Reading back to the second's first frame and forwards again
    // to where reading stands makes it count the whole second.
    void CountTheWholeSecond();
    // What a video record read forwards holds, and where it stands among
    // the records of its access unit.
    void ClassifyForward(PlacedFrame* read);
    // Pictures a second: the loader counts video records, of which a cut
    // access unit has several.
    double PicturesPerSecond(const FrameRecord* rec) const;
    // Whether keyFrames key frames can be read back in this turn; the
    // source prepares a bounded piece a turn until they can.
    bool BackStepsReady(int keyFrames);
    // Forward play: one frame read (after the skips of fast play).
    LocalSeconds ForwardStep();
    // At 1x, after a step that drew a picture: the sound records that follow it.
    void HandPictureSound();
    ForwardPlan PlanForwardStep(int state) const;
    bool ForwardStepDue(const ForwardPlan& plan) const;
    // The skips of fast play, the read, and in fast play the reads on to a key frame.
    PlacedFrame ReadForwardFrame(const ForwardPlan& plan);
    void PaceForwardFrame(const PlacedFrame& read, const ForwardPlan& plan);
    void PresentForwardFrame(const PlacedFrame& read, const ForwardPlan& plan);
    // What a frame read forwards tells of the groups of pictures.
    void NoteForwardRead(const PlacedFrame& read);
    // The recording time a fast step is expected to move on: from the
    // current frame to the first key frame at or after `records` records on,
    // or `limit` records when that comes first.
    double FastStepMs(int records, int limit) const;
    // Frames a fast step may read: what the speed covers in a short while,
    // or on to the next key frame when key frames come within a longer one.
    int FastReadLimit(int speed, int skips) const;
    // A sound record with no picture near it, paced by its own time.
    bool PacesSound(const FrameRecord* rec) const;
    double SoundRecordMs(const FrameRecord& rec) const;
    // Pacing by recording time: the wall time a step may take is the
    // recording time it moves on, divided by the speed factor.
    bool PaceDue(double wallMs) const;
    // lateMs: how late the step may have come and still be caught up on.
    void AdvancePacing(double recordingMs, int speed, double lateMs = 0);
    void NoteSecond(const PlacedFrame& read);
    double RecordingPositionMs(const PlacedFrame& read) const;
    double FramesPerSecond() const;
    // The time of the frame handled last, and the text lines that show it.
    void NoteFrameTime(LocalSeconds time);
    // The picture on screen, by its place in the file.
    void NoteShown(FramePlace shown, FramePlace key, bool keyKnown);
    bool ShownInThisRecording() const;
    // A recording was opened: places read before belong to another file.
    void ForgetPlaces();
    // Before a forward step after reverse play: reads up to the picture on
    // screen, decoding from its key frame, so the step shows the next one.
    void CatchUpToShownPicture();
    void DropPicturesFromShown();
    // Reverse play at another step than the one its queued pictures were
    // read at: they are dropped and reading back starts again from the
    // picture on screen; false when no picture of this recording is on screen.
    bool RereadBackFromShownPicture();
    // Whether a key picture's access unit read back (file order) is shown
    // before the picture on screen in reverse play.
    bool KeyUnitBeforeShown(const std::list<PlacedFrame>& unit) const;
    void ReplaceCurrentFrame(FrameRecord* rec);
    void SetEndOfFile(bool on, int direction);
    void DecodeAndDraw(const PlacedFrame& read, bool key, bool draw = true);
    // The bytes a buffer must hold for the picture that comes out next: it
    // may be that of any frame fed whose picture has not come.
    int64_t HeldPictureBytes(int64_t atLeast) const;
    // Shows the picture the decoder wrote, under the time of its own frame;
    // false for one not to be shown (of frames fed before decoding started
    // again, or up to the picture on screen when catching up to it).
    bool ShowFedPicture(BYTE* pixels, int size, uint32_t tag);
    // The decoder lets out what it holds: shown (the end of the recording, a
    // key picture of fast play), or dropped (decoding starts again elsewhere).
    LocalSeconds DrainForwardPicture();
    void DropHeldPictures();
    // Fast play: the records of the key picture's access unit after its
    // first; the record that starts the next unit waits for the next step.
    void DecodeRestOfKeyUnit(const ForwardPlan& plan);
    // kept: a picture kept by reverse play, in the form the library keeps it.
    void DrawPicture(BYTE* pixels, int size, int width, int height, int codec, LocalSeconds time, bool kept = false);
    void NotePictureSize(int width, int height);
    // Reverse play.
    // Queues read at a faster speed than this one are read again; reverse
    // play's decodes may take the forward buffer.
    void MatchQueuesToSpeed(int speed);
    // Refills the draw stack when it is empty, a few frames a turn; false
    // while it stays empty.
    bool FillDrawStack();
    // Feeds the next frame of the group being decoded to the library.
    void FeedPassFrame();
    // The library forgets the pass before its buffers are freed.
    void CancelPass();
    void NoteFeedTime(DWORD ms);
    // Whether this turn may feed another frame: a few a turn at most, and
    // none that would make a picture due in dueInMs late.
    bool TurnMayFeed(double dueInMs) const;
    // Recording time from a picture to the one shown before it.
    double ReverseStepMs(const DecodedPicture& pic) const;
    // Milliseconds until the back picture of the draw stack is due.
    double ReverseDueInMs(int state, int speed) const;
    bool PaceReversePicture(const DecodedPicture& pic, int state, int speed);
    // Draws the back picture of the draw stack and frees it; its time.
    LocalSeconds DrawStackPicture();
    // The groups before the pictures waiting, decoded in the time left
    // before the next is due.
    // drew: a picture was drawn in this turn.
    void DecodeAhead(int speed, int state, bool drew);
    // Every frame of the pass fed and decoded (waiting up to waitMs for the
    // library): the pass joins the draw stack. Its pictures are written
    // then, which takes a while for large ones: not when a picture is due
    // sooner (dueInMs), unless one was just drawn (drew) or none waits.
    bool FinishDecodedPass(int waitMs, bool drew = true, double dueInMs = 0);
    bool ReadGroupsBackward();
    // Reads one access unit backwards, its records in file order; false at
    // the recording's start. A record read beyond it waits for the next call.
    bool ReadBackAccessUnit(std::list<PlacedFrame>* unit, bool* key);
    // Reads backwards to the next key picture's access unit, queueing the
    // units met on the way when the speed shows them; false at the
    // recording's start.
    bool ReadBackToKeyFrame(int speed, std::list<PlacedFrame>* keyUnit);
    bool ReadAheadGroup(int speed);
    void MarkReverseStart();
    bool ReverseQueuesEmpty() const;
    void ReleaseBufferPool() { m_pool.Release(); }
    static int64_t PictureBytes(int width, int height);

    lumivo::IMediaApi& m_api;

    int m_nPictureWidth = 720;
    int m_nPictureHeight = 576;
    int m_nLayoutWidth = 720;
    int m_nLayoutHeight = 576;
    RECT m_rcMainClient{0, 0, 1024, 768};
    std::atomic<DWORD> m_dwLastRender{0};
    std::atomic<HMEDIA> m_hMedia{0};
    int m_nFrameIndex = 0;
    std::atomic<int> m_nPlayState{PLAY_STATE_STOP};
    std::atomic<int> m_nSpeedIndex{0};
    LocalSeconds m_llLastFrameTime = 0;
    bool m_bHaveFrameTime = false;
    LocalSeconds m_llDrawnTime = -1;
    LocalSeconds m_llOsdTime = -1;  // the time the first text line shows (-1: none)
    std::atomic<bool> m_bOsd{true};
    OsdId m_nOsdTimeId = 0;
    OsdId m_nOsdInfoId = 0;
    std::string m_szFileName;
    std::string m_szOpenFileName;
    int m_nOsdWidth = 0;
    int m_nOsdHeight = 0;
    std::string m_szVideoCodec;
    std::string m_szAudioCodec;
    std::atomic<IPlayerOwner*> m_pPlaybackDlg{nullptr};
    lumivo::IVideoArea* m_pVideoWnd = nullptr;
    const std::atomic<int>* m_pnViewMode = nullptr;
    std::string m_strSpeed;
    std::atomic<bool> m_bEndOfFile{false};
    std::atomic<int> m_nEndDirection{0};
    std::atomic<bool> m_bFullScreen{false};
    FrameSource m_frameSource;
    FrameRecord* m_pCurrentFrame = nullptr;
    lumivo::ReverseQueues m_reverse;
    int64_t m_reverseCapBytes = kReverseCapBytes;
    int64_t m_reverseSpanBytes = kReverseSpanBytes;
    lumivo::PicturePool m_pool;
    // Whether the media object's reference picture is the one the next inter
    // frame in this direction was coded against.
    int m_nDecodeChain = CHAIN_BROKEN;
    // Set when a forward step drew a picture.
    bool m_bPictureDrawn = false;
    // The single-frame step state the last render acted on, 0 for none.
    int m_nStepRendered = 0;
    // Reverse play's decoding in the current turn: frames fed, when the turn
    // began, and how long a frame takes to feed (a running mean).
    struct Turn {
        int feeds = 0;
        DWORD start = 0;
        double feedMs = 0;
        double finishMsPerPicture = 0;  // how long a pass takes to finish, a picture (a running mean)
        int64_t damagedBytes = 0;  // of records without a NAL unit read back
    } m_turn;
    Places m_places;
    Pacing m_pace;
    ForwardGroups m_forward;
    ForwardOrder m_order;
    UnitReading m_units;
    // A record read forwards that belongs to the next step (the start of the
    // access unit after a key picture's in fast play).
    PlacedFrame m_readAhead;
    // Sound records read past, not played, inside the access unit of the
    // last picture reached (a step or a catch-up reads through its unit's
    // records to its slices): Play from that picture plays them first.
    std::vector<FrameRecord*> m_unitSound;
    void KeepUnitSound(const FrameRecord& rec);
    void DropUnitSound();
    // Sound goes to the library through HandSound. Sound handed over since
    // the last break follows on; a break (a pause, another speed, a read
    // that is not the next frame, another recording) starts the decoder
    // afresh, and with silence quiets the output at once.
    void HandSound(const FrameRecord& rec);
    void BreakSound(bool silence);
    bool m_bSoundFollows = false;
    // The step that read the current frame drew a picture: the next read
    // waits a frame's time.
    bool m_bCurrentPicture = false;
    // The open recording has sound (its probe said so, or a sound record was
    // read): a picture's turn reads on for the sound after it.
    bool m_bRecordingSound = false;
    mutable std::recursive_mutex m_csMedia;
    int m_nSavedVolume = 50;
};
