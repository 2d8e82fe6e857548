#pragma once
// The playback engine: owns the media object of the video area, pulls frames
// from the current loader, paces, decodes and draws them forwards and
// backwards, and keeps the two on-screen text lines and the video layout.
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/Media.h"
#include "playback/FrameSource.h"
#include "playback/PlayState.h"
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

// One decoded picture kept for reverse play; the engine frees its pixels.
struct DecodedPicture {
    BYTE* pixels = nullptr;
    int32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t keyFlag = 0;  // 1 key frame, 2 other
    LocalSeconds time = 0;
    int32_t codecFlag = 0;  // media library video codec id
    int32_t frameRate = 0;
    int32_t keyFrameInterval = 0;
    int64_t sequence = 0;  // the frame's place in the file (FrameRecord::sequence)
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
    // Decoded pictures reverse play may hold: two groups of 30 full-HD frames.
    static constexpr int64_t kReverseGroupCapBytes = int64_t{256} << 20;
    static constexpr int64_t kReverseCapBytes = 2 * kReverseGroupCapBytes;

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
    // and the pacing time. A state set meanwhile by another thread stays.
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
    // The recording's header layout (RECORDING_FORMAT_*), for reverse pacing.
    void SetFileFormat(int format) { m_nFileFormat.store(format); }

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

    void Init(HWND hVideoWnd, FrameSource source);
    FrameRecord* ReadSource(int mode);
    // Forward play: one frame read (after the skips of fast play).
    LocalSeconds ForwardStep();
    // What a frame read forwards tells of the groups of pictures.
    void NoteForwardRead(const FrameRecord* rec);
    // The recording time a fast step is expected to move on: from the
    // current frame to the first key frame at or after `records` records on.
    double FastStepMs(int records) const;
    // Pacing by recording time: the wall time a step may take is the
    // recording time it moves on, divided by the speed factor.
    bool PaceDue(double wallMs) const;
    // lateMs: how late the step may have come and still be caught up on.
    void AdvancePacing(double recordingMs, int speed, double lateMs = 0);
    void NoteSecond(const FrameRecord* rec);
    double RecordingPositionMs(const FrameRecord* rec) const;
    double FramesPerSecond() const;
    // The picture on screen, by its place in the file.
    void NoteShown(int64_t sequence, int64_t keySequence, bool keyKnown);
    bool ShownInThisRecording() const;
    // A recording was opened: places read before belong to another file.
    void ForgetPlaces();
    // Before a forward step after reverse play: reads up to the picture on
    // screen, decoding from its key frame, so the step shows the next one.
    void CatchUpToShownPicture();
    void DropPicturesFromShown();
    // Reverse play slowed down below the speed its queued pictures were read
    // at: they are dropped and reading back starts again from the picture
    // on screen.
    void RereadBackFromShownPicture();
    void ReplaceCurrentFrame(FrameRecord* rec);
    void SetEndOfFile(bool on, int direction);
    void DecodeAndDraw(const FrameRecord& rec, bool key, bool draw = true);
    void DrawPicture(BYTE* pixels, int size, int width, int height, int codec, LocalSeconds time);
    void NotePictureSize(int width, int height);
    // Reverse play.
    bool ReadGroupsBackward();
    // Reads backwards to the next video key frame, queueing the inter frames
    // met on the way when the speed shows them; null at the recording's start.
    FrameRecord* ReadBackToKeyFrame(int speed);
    bool ReadAheadGroup(int speed);
    void MarkReverseStart();
    bool ReverseQueuesEmpty() const;
    void TrimGroupsToCap();
    void DecodeFrontRaw();
    void FreePicture(DecodedPicture* pic);
    // Picture buffers of the reverse queues: freed pictures give theirs back
    // to a pool that the next decodes take from. The pool is kept from one
    // reverse run to the next and across recordings, and released on a stop,
    // with the media object and for another picture size.
    BYTE* TakeBuffer(int64_t bytes);
    void GiveBackBuffer(BYTE* block, int64_t bytes);
    void ReleaseBufferPool();
    // The buffer forward play decodes every picture into, of the given size.
    BYTE* ForwardBuffer(int64_t bytes);
    void DropForwardBuffer();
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
    std::atomic<int> m_nFileFormat{RECORDING_FORMAT_NONE};
    FrameSource m_frameSource;
    FrameRecord* m_pCurrentFrame = nullptr;
    std::vector<DecodedPicture*> m_vecDrawStack;
    std::list<DecodedPicture*> m_lstDecoded;
    std::list<FrameRecord*> m_lstRawFrames;
    int64_t m_llQueuedBytes = 0;
    // Buffers of one picture size, each once held by a queued picture, so
    // the pool and the queues together never hold more than the queues did.
    std::vector<BYTE*> m_bufferPool;
    int64_t m_llPoolBufferBytes = 0;
    // Bytes the last picture decoded into such a buffer filled: what a new
    // buffer is made resident for.
    int64_t m_llPoolPictureFill = 0;
    // Taken from the pool while forward play decodes into it.
    BYTE* m_pForwardBuffer = nullptr;
    int64_t m_llForwardBufferBytes = 0;
    // Reading backwards met the start of the recording: what is queued is
    // still shown, then the end flag is set.
    bool m_bReverseAtStart = false;
    // Whether the media object's reference picture is the one the next inter
    // frame in this direction was coded against.
    int m_nDecodeChain = CHAIN_BROKEN;
    // Places in the file, in frames counted from where the loader stood
    // when the recording was opened: the next forward read, the picture on
    // screen and the key frame it was decoded from.
    int64_t m_llReadPos = 0;
    int64_t m_llShownPos = 0;
    int64_t m_llShownKeyPos = 0;
    int64_t m_llForwardKeyPos = 0;
    bool m_bShownKnown = false;
    bool m_bShownKeyKnown = false;
    bool m_bPictureDrawn = false;
    // Pacing: the part of a millisecond still owed, the recording position
    // of the frame paced last, and the second being read (its first frame's
    // place) from which the frames per second are measured.
    double m_dPaceCarry = 0;
    bool m_bPacePosValid = false;
    double m_dPacePos = 0;
    bool m_bPaceSecondValid = false;
    LocalSeconds m_llPaceSecond = 0;
    int64_t m_llPaceSecondPos = 0;
    double m_dFramesPerSecond = 0;
    // Frames and video frames read backwards: the share of video among them.
    int64_t m_llBackFrames = 0;
    int64_t m_llBackVideo = 0;
    // Frames read since the pacing position was taken, and how long fast
    // play waited for a step that met the end of the recording.
    int m_nReadsSincePace = 0;
    double m_dEndWaitMs = 0;
    // The next forward read is the first of a recording just opened or moved
    // on to: fast play passes nothing over before it.
    bool m_bReadFromStart = false;
    // Forward reading (frames passed over left out): frames and video frames
    // read, video frames since the last key frame, the pictures from one key
    // frame to the next and the video frames per second.
    int64_t m_llForwardFrames = 0;
    int64_t m_llForwardVideo = 0;
    int m_nVideoSinceKey = 0;
    bool m_bVideoSinceKeyKnown = false;
    int m_nKeyInterval = 0;
    int m_nForwardFps = 0;
    // How far apart the pictures queued for reverse play lie at most: -1
    // every frame, otherwise the key frames passed over between two (-2:
    // nothing queued).
    int m_nQueuedSpacing = -2;
    mutable std::recursive_mutex m_csMedia;
    int m_nSavedVolume = 50;
};
