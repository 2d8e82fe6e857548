#pragma once
// The program's only top-level window: a borderless, skinned dialog holding
// the video area, the playback panel, the three panels of the left column
// (Play List, Event Search, Time Search), the timeline with its range bar
// and the buttons of the top bar. It is the playback panel's host.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "playback/Lumivo.h"
#include "playback/MainWindowHost.h"
#include "playback/QtVideoArea.h"
#include "platform/WinTypes.h"
#include "recording/CardFolder.h"
#include "ui/dialogs/SplitDialog.h"
#include "ui/timeline/TimelineHost.h"

class CArrowButton;
class CBitComboBox;
class CBitmapListBox;
class CBitmapSlider;
class CCalendarCtrl;
class CMultiLineListBox;
class CPathBackground;
class CPlaybackDlg;
class CSimpleButton;
class CTimeline;
struct PdbRecord;
class CTrackBar;
class EventResultRows;
class IMainWindowServices;
class IMessageNotifier;
class QWidget;

namespace lumivo {
class IMediaApi;
class QtVideoWindow;
}  // namespace lumivo

class CLumivoDlg : public CSplitDialog, public IMainWindowHost, public ITimelineHost {
    Q_OBJECT
public:
    // Control ids of the window.
    enum : int {
        IDC_MINIMUM = 1001,
        IDC_MAXIMUM = 1002,
        IDC_CLOSE = 1003,
        IDC_FULLSCREEN = 1004,
        IDC_CAPTURE = 1005,
        IDC_PRINT = 1006,
        IDC_SOUND = 1008,
        IDC_DEINTERLACE = 1011,
        IDC_OSD = 1012,
        IDC_ABOUT = 1013,
        IDC_VOLUME = 1014,
        IDC_TAB_PLAYLIST = 1015,
        IDC_TAB_EVENT = 1016,
        IDC_TAB_TIME = 1017,
        IDC_PLAYLIST = 1018,
        IDC_PATH_SEARCH = 1020,
        IDC_ZOOM_IN = 1021,
        IDC_ZOOM_OUT = 1022,
        IDC_ZOOM_RESET = 1023,
        IDC_FROM_YEAR = 1033,
        IDC_FROM_MONTH = 1034,
        IDC_FROM_DAY = 1035,
        IDC_FROM_HOUR = 1036,
        IDC_FROM_MINUTE = 1037,
        IDC_TO_YEAR = 1038,
        IDC_TO_MONTH = 1039,
        IDC_TO_DAY = 1040,
        IDC_TO_HOUR = 1041,
        IDC_TO_MINUTE = 1042,
        IDC_TO_TODAY = 1043,
        IDC_BUTTON3 = 1044,
        IDC_BUTTON4 = 1045,
        IDC_EVENT_KIND = 1046,
        IDC_FROM_TODAY = 1047,
        IDC_EVENT_RESULTS = 1048,
        IDC_VIDEO = 1050,
        IDC_FIT_SCREEN = 1051,
        IDC_TIME_SEARCH = 1062,
        IDC_EVENT_SEARCH = 1064,
        IDC_PATH_TEXT = 1066,
        IDC_PLAYLIST_OPEN_PATH = 1068,
        IDC_FROM_LABEL = 1069,
        IDC_TO_LABEL = 1070,
        IDC_CAL_YEAR = 1071,
        IDC_CAL_MONTH = 1072,
        IDC_PATH_SEARCH2 = 1100,
        IDC_CALENDAR = 1,
        IDC_TIMELINE = 100,
        IDC_TRACKBAR = 111,
        IDC_PGDN = 120,
        IDC_PGUP = 121,
    };

    // Without services the desktop's own are used; without a media API the
    // real media library.
    explicit CLumivoDlg(IMainWindowServices* services = nullptr, lumivo::IMediaApi* media = nullptr,
                        QWidget* parent = nullptr);
    ~CLumivoDlg() override;

    // Builds the controls, the playback panel and the engine, skins and
    // places everything, opens the Play List panel, sizes the window to
    // 1024 x 768 and last starts the media library.
    BOOL OnInitDialog();
    // Stops playback, joins the playback thread, releases the media object,
    // ends the media library and ends the dialog. Runs once.
    void OnClose();
    bool IsClosed() const { return m_bClosed; }

    // Panels (Play List, Event Search, Time Search).
    void SwitchTab(int mode);
    // Files dropped on the play list: names holding ".dat" join it.
    void OnDropFiles(const std::vector<std::string>& paths);
    void OnPlayListDblClk();
    intptr_t OnPlayListRemoved(intptr_t wParam, intptr_t lParam);
    void OnEventResultDblClk();

    // Loading a card folder from the Time Search (1020) or Event Search
    // (1100) panel.
    BOOL BrowseCardFolder();
    void OnPathSearch();
    void OnPathSearch2();

    // Date selectors and the calendar's month.
    void FillDateSelectors();
    void ShowEventSelectors(BOOL show);
    void SyncCalendarToSelectors();
    void MarkCalendarDays();

    // Event search and time search (LumivoDlgSearch.cpp), picture and sound
    // commands (LumivoDlgCommands.cpp).
    void OnEventSearch();
    void OnFromToday();
    void OnToToday();
    void OnFromDayDropDown();
    void OnToDayDropDown();
    void OnTimeSearch();
    void OnZoomIn();
    void OnZoomOut();
    void OnZoomReset();
    void OnCalendarSelChange();
    void OnMinimize();
    void OnMaximize();
    void OnFullScreen();
    void OnFitScreen();
    void OnCapture();
    void OnPrint();
    void OnMute();
    void OnDeinterlace();
    void OnOsd();
    void OnAbout();
    void OnVolumeMoving(int pos);
    void OnVolumeMoved(int pos);

    void InitSkins();
    void SetButtonText(int id, const QString& text);

    // IMainWindowHost
    const std::atomic<int>& ViewMode() const override { return m_nViewMode; }
    int GetPlayListSelection() const override;
    int GetPlayListCount() const override;
    std::string GetPlayListText(int row) const override;
    void SelectPlayListRow(int row) override;
    HWND GetVideoWindow() override;
    lumivo::IVideoArea* GetVideoArea() override { return m_videoArea.get(); }
    void ResetVideoWindow() override;
    RECT GetMainClientRect() const override;
    const SdbRecord* GetSelectEventSearchData() override;
    const SdbRecord* GetTimelineSearchData() override;
    const SdbRecord* GetSelectTimeSearchData(LocalSeconds time) override;
    std::string FindRecordingFile(int fileNumber) override;
    void UpdateTimelinePosition(int time) override;
    int GetPrevFileIndex() override;
    int GetNextFileIndex() override;
    std::string GetFilePath(int index) override;

    // ITimelineHost
    BOOL CheckSearchReady() override;
    void OnPlayUsingTimelineSeekbar(LocalSeconds time) override;
    void JumpToSegment(int time, int fromTime) override;
    void ShowTimelineMessage(const QString& text, const QString& caption) override;

    // What tests and the other panels look at.
    QWidget* Control(int id) const;
    CTimeline* Timeline() const { return m_timeline; }
    CCalendarCtrl* Calendar() const { return m_pCalendar; }
    CPlaybackDlg* PlaybackPanel() const { return m_dlgPlayback; }
    lumivo::QtVideoWindow* VideoWindow() const { return m_stVideo; }
    const std::string& Folder() const { return m_strFolder; }
    const std::string& PdbPath() const { return m_strPdbPath; }
    const std::string& SdbPath() const { return m_strSdbPath; }
    int DbLayout() const { return m_nDbLayout; }
    std::vector<std::string> Files() const;
    int CurrentFile() const { return m_nCurFile.load(); }
    const CCardFolder& Card() const { return m_card; }
    // Days of the calendar's month that are marked as recorded (1-31).
    std::vector<int> MarkedDays() const;
    int CalendarYear() const { return m_nCalendarYear; }
    int CalendarMonth() const { return m_nCalendarMonth; }
    QString PathText() const;
    BOOL IsMaximized() const { return m_bMaximized; }
    BOOL IsFullScreenMode() const { return m_bFullScreenMode; }
    BOOL IsMuted() const { return m_bMute; }
    BOOL IsTopBarShown() const { return m_bTopBarShown; }
    // Whether fit screen resizes the window for a picture of that size in
    // that panel, rather than spreading the video over its area.
    static bool FitScreenResizesWindow(int width, int height, int viewMode);
    // The window Fit Screen makes around a picture: the picture at its own
    // size plus the window's bars and panels, scaled down (the bars kept) to
    // fit the work area, at the work area's top left; never below the
    // window's least size (1024 x 768) where the work area holds that. An
    // invalid work area leaves the size as it is, at 0, 0.
    static QRect FitScreenWindowRect(int width, int height, const QRect& workArea);
    int PlayListExtent() const { return m_nHorizontalExtent; }
    // The value a selector's selected entry reads as (a caption reads 0).
    int SelectorValue(int id) const;

    // The corner that sizes the window and the band that moves it.
    static constexpr int kTitleHeight = 37;
    static constexpr int kGripSize = 10;
    // What the bottom bar keeps beside the timeline: the playback panel and
    // "PgUp" left of it, "PgDn" and the zoom buttons right of it.
    static constexpr int kTimelineSideRoom = 1024 - 582;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void reject() override;

private:
    class PanelNotifier;

    void CreateControls();
    CSimpleButton* AddButton(int id, CSimpleButton* button);
    CBitComboBox* AddCombo(int id, bool wide);
    CSimpleButton* Button(int id) const;
    CBitComboBox* Combo(int id) const;
    void OnCommand(int id);
    void OnSize(int cx, int cy);
    // Places the panel captions and the play list for the open panel.
    void PlaceCaptions();
    // The play list's sideways extent for its longest row.
    void UpdatePlayListExtent();
    void Place(int id, int x, int y, int w, int h);
    void FillVideoBlack();
    void ShowMessage(UINT textId, UINT captionId);
    // Loads the card at m_strFolder: probe, scan, databases and whether the
    // index reads; the list and the current index change under the playback
    // lock. False after message 1363, with the loaded card kept and the path
    // text and folder put back to those given.
    bool LoadCard(const QString& previousPathText, const std::string& previousFolder);
    // Both path searches: the folder picker, then LoadCard. False when the
    // user cancels or the card is refused.
    bool BrowseAndLoadCard();
    void ResetTimeline();
    // Day selector after the caption: the days of the month (a month
    // outside 1-12 leaves it).
    void RefillDaySelector(int dayId, int year, int month);
    // Today in the five selectors from yearId on, at the hour and minute.
    void SelectToday(int yearId, int hour, int minute);
    // Rows whose times do not read were left out (once per search).
    void ReportSkippedRows();
    // The text of a playback panel's message: its "no data" after a place to
    // play from was asked for and the time spots did not read becomes the
    // message of a card whose index does not read.
    QString PanelMessageText(const QString& text);
    // The time spots of a stretch; false (noted for PanelMessageText) when
    // they do not read.
    bool QuerySpots(const PdbRecord* record, int layout);
    bool IsSizingCorner(const QPoint& pos) const;
    // Picture and sound commands.
    bool IsPlayerIdle() const;
    void RunSnapShot(bool capture);
    void ShowTopBar(BOOL show);
    void ShowPanels(BOOL show);
    void SetFullScreen(BOOL on);
    // Fit Screen for a picture of that size: the window around it, or the
    // picture at its own size in the video area.
    void FitScreenFor(CLumivo* player, int width, int height);
    void RefitScreen();
    std::vector<QRect> GetMonitorRects();
    IMessageNotifier* Notifier() const;

    IMainWindowServices* m_pServices;
    lumivo::IMediaApi* m_pMediaApi;
    std::unique_ptr<PanelNotifier> m_notifier;

    std::map<int, QWidget*> m_controls;
    CPlaybackDlg* m_dlgPlayback = nullptr;
    lumivo::QtVideoWindow* m_stVideo = nullptr;
    std::unique_ptr<lumivo::QtVideoArea> m_videoArea;
    CBitmapListBox* m_listPlay = nullptr;
    CMultiLineListBox* m_listEvents = nullptr;
    std::shared_ptr<EventResultRows> m_eventRows;  // what the result list shows
    CBitmapSlider* m_sliderVolume = nullptr;
    CPathBackground* m_pathBackground = nullptr;
    CCalendarCtrl* m_pCalendar = nullptr;
    CTimeline* m_timeline = nullptr;
    CTrackBar* m_trackBar = nullptr;
    CArrowButton* m_btnPgUp = nullptr;
    CArrowButton* m_btnPgDn = nullptr;

    std::atomic<int> m_nViewMode{VIEW_PLAYLIST};
    int m_nLastTab = 3;  // no panel opened yet
    BOOL m_bMute = 0;
    BOOL m_bMaximized = 0;
    QRect m_rcRestore;
    BOOL m_bFullScreenMode = 0;
    BOOL m_bTopBarShown = 1;
    BOOL m_bTopBarSaved = 1;
    // The window's place before fit screen and before full screen.
    QRect m_wpFit;
    // The picture size Fit Screen last laid the window out for.
    QSize m_szFitPicture;
    std::unique_ptr<QRect> m_pFullScreenPlacement;

    std::string m_strFolder;
    std::string m_strPdbPath;
    std::string m_strSdbPath;
    CCardFolder m_card;
    std::vector<std::string> m_arrFiles;  // guarded by the playback lock while written
    std::atomic<int> m_nCurFile{0};
    int m_nDbLayout = DB_LAYOUT_NONE;
    // The index database held stretches at the last query.
    std::atomic<bool> m_bHavePdbRows{false};
    // The last place to play from was not found because the time spots did
    // not read (GUI thread only).
    bool m_bSpotsUnreadable = false;

    int m_nCalendarYear = 0;
    int m_nCalendarMonth = 0;
    std::array<BYTE, 32> m_marks{};

    bool m_bInitialised = false;
    bool m_bMediaStarted = false;
    bool m_bClosed = false;
    // The window's own sizing from its bottom-right corner.
    bool m_bSizing = false;
    QPoint m_ptSizeStart;
    QRect m_rcSizeStart;
    bool m_bMoving = false;
    QPoint m_ptMoveStart;
    QPoint m_ptWindowStart;

    int m_nHorizontalExtent = 0;
};
