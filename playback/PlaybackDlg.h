#pragma once
// The row of playback buttons under the video area. Owns the recording
// loader and the playback engine, runs the playback thread, and turns its
// buttons and the main window's requests into engine states.
#include <QBrush>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "playback/Lumivo.h"
#include "playback/MainWindowHost.h"
#include "playback/ThreadLauncher.h"
#include "platform/WinTypes.h"
#include "recording/SDCardLoader.h"
#include "ui/controls/WndMessage.h"

class CPngButton;
class QLabel;
struct SdbRecord;

namespace lumivo {
class IMediaApi;
}

// Messages to the panel, posted as events whose type is the message number.
enum : int {
    WM_SHOW_LAST_VIDEO = 1124,    // redraw the last picture
    WM_UPDATE_PLAY_STATE = 1125,  // wParam: the new play state
};

// A posted window message: the event type is the message number.
class CPanelMessageEvent : public QEvent {
public:
    CPanelMessageEvent(int message, intptr_t wParam, intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam) {}
    intptr_t wParam() const { return m_wParam; }
    intptr_t lParam() const { return m_lParam; }

private:
    intptr_t m_wParam;
    intptr_t m_lParam;
};

class CPlaybackDlg : public QWidget, public CThreadLauncher, public IPlayerOwner {
    Q_OBJECT
public:
    // Control ids of the buttons.
    enum : int {
        IDC_SLOW_BACKWARD = 1024,
        IDC_SLOW_FORWARD = 1025,
        IDC_STOP = 1026,
        IDC_PLAY = 1027,
        IDC_PREVIOUS_RECORDING = 1028,
        IDC_PREVIOUS_FRAME = 1029,
        IDC_NEXT_FRAME = 1030,
        IDC_NEXT_RECORDING = 1031,
        IDC_FAST_FORWARD = 1052,
        IDC_FAST_BACKWARD = 1054,
        IDC_PAUSE = 1055,
        IDC_SPEED_LABEL = 1067,
    };
    // Button layouts.
    enum Layout { LAYOUT_STOPPED, LAYOUT_PLAYING, LAYOUT_SLOW_PLAYING };

    // The host must outlive the panel. Without a notifier, message boxes are
    // shown with the platform's own.
    CPlaybackDlg(IMainWindowHost* host, QWidget* parent = nullptr, IMessageNotifier* notifier = nullptr);
    // Stops the playback thread and waits for it without a time limit, then
    // frees the engine and the loader.
    ~CPlaybackDlg() override;

    // Buttons, images, the stopped layout, the language and the tooltips;
    // a default (unopened) loader.
    BOOL OnInitDialog();
    // Creates the engine on the video window; api replaces the media library
    // (tests).
    void CreatePlayer(HWND hVideoWnd, lumivo::IMediaApi* api = nullptr);

    // Commands of the buttons; the main window calls some of them too.
    // OnPlay reports whether playback started or went on.
    bool OnPlay();
    void OnStop();
    void OnPause();
    void OnFastForward();
    void OnFastBackward();
    void OnSlowForward();
    void OnSlowBackward();
    void OnPreviousRecording();
    void OnNextRecording();
    void OnPreviousFrame();
    void OnNextFrame();
    // Plays or shows the recording at a time picked on the timeline.
    void OnPlayUsingTimelineSeekbar(LocalSeconds time);
    // The main window's client rectangle to the engine's video rectangle.
    void ResizeVideo();

    // Applies the layout for a play state; from another thread it is posted.
    void UpdatePlayButtons(int state);
    // Opens m_strFilePath with a loader of its layout (caller holds the
    // panel's lock). FALSE leaves no loader and an idle engine.
    BOOL OpenRecording();
    // m_strFilePath becomes the main window's scanned recording at index.
    BOOL SelectRecording(int index);
    // Called by the playback loop after each render step, under the lock.
    void HandleEndOfFile();

    // The main window's close: stop the thread and wait at most timeoutMs.
    // True when the thread has ended.
    bool StopThread(DWORD timeoutMs);

    CLumivo* Player() const { return m_pPlayer.load(); }
    CSDCardLoader* Loader() const { return m_pLoader.get(); }
    std::recursive_mutex& PlaybackLock() { return m_csPlayback; }
    const std::string& FilePath() const { return m_strFilePath; }
    int FileFormat() const { return m_nFileFormat.load(); }
    int ForwardMode() const { return m_nForwardMode; }
    int ReverseMode() const { return m_nReverseMode; }
    Layout CurrentLayout() const { return m_nLayout; }
    CPngButton* Button(int id) const;

    // Call before looking at an event that may have been posted by the
    // playback thread (event filters on the panel).
    static void AcquirePostedEvents() { lumivo::AcquirePostedEvents(); }

    // IPlayerOwner: the engine stopped (on any thread).
    void OnPlayerStopped() override;

protected:
    void Run() override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    intptr_t OnShowLastVideo(intptr_t wParam, intptr_t lParam);
    intptr_t OnUpdatePlayState(intptr_t wParam, intptr_t lParam);

private:
    struct ButtonSpec;
    static const ButtonSpec kButtons[11];

    void ApplyLayout(Layout layout);
    void OnClicked(int id);
    // The loader exists and has its file open.
    bool LoaderIsOpen();
    // The data checks of the slow, step and next-recording commands; false
    // (after the message) when the command must not go on.
    bool CheckPlayData();
    // Installs a loader (or none) as the engine's frame source.
    void InstallLoader(std::unique_ptr<CSDCardLoader> loader);
    // Positions the loader at a time spot of the index database.
    void PositionAtSpot(const SdbRecord& spot);
    // Stops and plays the play list's next (or previous) recording.
    void PlayNeighbourRecording(bool next);
    void PauseAtEnd();
    // Moves the main window's current recording back to path after the end
    // of a recording passed over others in the given direction.
    void ReturnToRecording(const std::string& path, bool backwards);
    void SetSpeedText();
    void PostPanelMessage(int message, intptr_t wParam);
    void PostTimelinePosition(LocalSeconds time);
    void ShowError(UINT textId);
    void ShowAppError(UINT textId);
    int ViewMode() const;

    CPngButton* m_btn[11] = {};
    QLabel* m_stSpeed = nullptr;
    QBrush m_brBackground;
    QImage m_imgBackground;
    std::atomic<int> m_nFileFormat{0};
    std::recursive_mutex m_csPlayback;
    std::unique_ptr<CSDCardLoader> m_pLoader;
    std::atomic<CLumivo*> m_pPlayer{nullptr};
    std::unique_ptr<CLumivo> m_player;
    lumivo::IMediaApi* m_pApi = nullptr;  // the engine's media library
    std::string m_strFilePath;
    int m_nForwardMode = 0;
    int m_nReverseMode = 0;
    Layout m_nLayout = LAYOUT_STOPPED;
    IMainWindowHost* m_pMainDlg;
    IMessageNotifier* m_pNotifier;
    std::unique_ptr<IMessageNotifier> m_ownNotifier;
    // The latest timeline position from the playback thread, and whether an
    // event to hand it over is on its way.
    std::atomic<LocalSeconds> m_llTimelinePos{0};
    std::atomic<bool> m_bTimelinePosted{false};
};
