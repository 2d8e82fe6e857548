/*
 * Implements the borderless main window: it builds its buttons, combos, lists, calendar, timeline
 * and playback panel, then places them at fixed pixel positions on every resize. OnInitDialog must
 * run once before anything else, because the layout, skin and host methods all expect the controls
 * it creates. Button clicks reach OnCommand through each control's id, and messages posted by the
 * playback thread arrive as custom events in event(). The host methods near the end are called by
 * the playback panel and its thread, sharing m_arrFiles and m_nCurFile with them. Closing stops
 * that thread before the media is released and uninitialised.
 */
#include "app/LumivoDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/LumivoDlgIds.h"
#include "app/MainWindowServices.h"
#include "app/MainWindowTooltips.h"
#include "playback/MediaApi.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/Debug.h"
#include "platform/qt/QtVideoWindow.h"
#include "recording/SQLiteManager.h"
#include "res/Language.h"
#include "res/Skins.h"
#include "ui/controls/BitComboBox.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/BitmapSlider.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PathBackground.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/WndMessage.h"
#include "ui/timeline/Timeline.h"
#include "ui/timeline/TrackBar.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// COLORREF 0x00BBGGRR as a Qt colour.
QColor Colour(COLORREF c) {
    // Red sits in the low byte. For example, Colour(0x0000FF) gives QColor(255, 0, 0), and a grey
    // such as 0x565656 is the same either way.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The playback thread's request for message 1360, shown on the GUI thread.
QEvent::Type NoDataEventType() {
    // The type is registered once per process through a function-local static. The thread that
    // posts the event and event() therefore compare against the same value.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// The playback panel's message boxes go through the window's services.
class CLumivoDlg::PanelNotifier final : public IMessageNotifier {
public:
    // Holds a raw pointer back to the window. The window owns this notifier through m_notifier, so
    // the notifier never outlives it.
    explicit PanelNotifier(CLumivoDlg* dlg) : m_dlg(dlg) {}
    void ShowMessage(const QString& text, const QString& caption) override {
        // Panel text passes through PanelMessageText before it is shown, while ShowAppMessage
        // below shows its text unchanged and with an empty caption.
        m_dlg->m_pServices->ShowMessage(m_dlg, m_dlg->PanelMessageText(text), caption);
    }
    void ShowAppMessage(const QString& text) override { m_dlg->m_pServices->ShowMessage(m_dlg, text, QString()); }
    // Returns whatever the services report for the chosen button.
    int ShowMsgDlg(const QString& title, const QStringList& lines, DWORD buttons) override {
        return m_dlg->m_pServices->ShowMsgDlg(m_dlg, title, lines, buttons);
    }
    void ShowAboutBox() override { m_dlg->m_pServices->ShowAboutBox(m_dlg); }

private:
    CLumivoDlg* m_dlg;
};

IMessageNotifier* CLumivoDlg::Notifier() const {
    return m_notifier.get();
}

// A null services or media pointer falls back to the desktop services and the real media API, so a
// caller can supply its own. No child control exists until OnInitDialog runs.
CLumivoDlg::CLumivoDlg(IMainWindowServices* services, lumivo::IMediaApi* media, QWidget* parent)
    : CSplitDialog(parent),
      m_pServices(services ? services : &DesktopServices()),
      m_pMediaApi(media ? media : &lumivo::RealMediaApi()),
      m_notifier(std::make_unique<PanelNotifier>(this)) {
    setObjectName(QStringLiteral("LumivoDlg"));
    setWindowTitle(QStringLiteral("Lumivo"));
    setAcceptDrops(true);
    // The borderless window sizes itself; no window minimum that would
    // block maximising on a small screen.
    setSizeGripEnabled(false);
}

// A window that was set up but never closed still runs OnClose here. That way the playback thread
// stops and the media is uninitialised even without a close event.
CLumivoDlg::~CLumivoDlg() {
    if (m_bInitialised && !m_bClosed)
        OnClose();
    // Undoes the application-wide filter installed in OnInitDialog, so no later event reaches a
    // destroyed window.
    qApp->removeEventFilter(this);
    // The panel's thread and engine go before the host they call.
    delete m_dlgPlayback;
    m_dlgPlayback = nullptr;
}

// ------------------------------------------------------------ controls

CSimpleButton* CLumivoDlg::AddButton(int id, CSimpleButton* b) {
    // Each button is recorded by id in m_controls, and its click becomes OnCommand(id). Adding the
    // same id twice replaces the map entry.
    b->setObjectName(QStringLiteral("button%1").arg(id));
    b->setFocusPolicy(Qt::NoFocus);
    lumivo::SetDlgCtrlID(b, id);
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    m_controls[id] = b;
    return b;
}

CBitComboBox* CLumivoDlg::AddCombo(int id, bool wide) {
    auto* c = new CBitComboBox(this);
    c->setObjectName(QStringLiteral("combo%1").arg(id));
    lumivo::SetDlgCtrlID(c, id);
    // The wide skin is used for the year and event-kind combos.
    c->SetDefaultSkin(wide);
    m_controls[id] = c;
    return c;
}

QWidget* CLumivoDlg::Control(int id) const {
    // An unknown id gives null. Button and Combo below also give null when the widget under that
    // id is of another type.
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

CSimpleButton* CLumivoDlg::Button(int id) const {
    return qobject_cast<CSimpleButton*>(Control(id));
}

CBitComboBox* CLumivoDlg::Combo(int id) const {
    return qobject_cast<CBitComboBox*>(Control(id));
}

void CLumivoDlg::Place(int id, int x, int y, int w, int h) {
    // Unknown ids are ignored, so layout code can name a control that has not been created yet.
    if (QWidget* c = Control(id)) {
        c->setGeometry(x, y, w, h);
        c->update();
    }
}

void CLumivoDlg::CreateControls() {
    // The template's controls, in its order.
    static const struct {
        int id;
        const char* text;
    } kButtons[] = {
        {IDC_MINIMUM, "Minimum"},
        {IDC_MAXIMUM, "Maximum"},
        {IDC_CLOSE, "Close"},
        {IDC_FULLSCREEN, "FullScreen"},
        {IDC_CAPTURE, "Capture"},
        {IDC_PRINT, "Print"},
        {IDC_SOUND, "Sound On"},
        {IDC_DEINTERLACE, "Deinterlace"},
        {IDC_OSD, "OSD"},
        {IDC_ABOUT, "About"},
        {IDC_TAB_PLAYLIST, "PlayListTab"},
        {IDC_TAB_EVENT, "EventSearch Tab"},
        {IDC_TAB_TIME, "Time Search Tab"},
        {IDC_PATH_SEARCH, "Path SearchBox"},
        {IDC_PATH_SEARCH2, "Path SearchBox2"},
        {IDC_ZOOM_IN, "+"},
        {IDC_ZOOM_OUT, "-"},
        {IDC_ZOOM_RESET, "reset"},
        {IDC_FROM_TODAY, "Button1"},
        {IDC_TO_TODAY, "Button2"},
        {IDC_BUTTON3, "Button3"},
        {IDC_BUTTON4, "Button4"},
        {IDC_FIT_SCREEN, "Fit Screen"},
        {IDC_TIME_SEARCH, "Time Search Result"},
        {IDC_EVENT_SEARCH, "Event Search Result"},
        {IDC_PLAYLIST_OPEN_PATH, "Play List Open Path"},
    };
    // Only the label text is set here. Bitmaps, places and tooltips come later from InitSkins and
    // OnSize.
    for (const auto& b : kButtons) {
        CSimpleButton* button = AddButton(b.id, new CSimpleButton(this));
        button->setText(QString::fromLatin1(b.text));
    }

    // The volume slider is not a button. It reports through posted slider messages, which event()
    // turns into OnVolumeMoving and OnVolumeMoved.
    m_sliderVolume = new CBitmapSlider(this);
    m_sliderVolume->setObjectName(QStringLiteral("slider1014"));
    lumivo::SetDlgCtrlID(m_sliderVolume, IDC_VOLUME);
    m_controls[IDC_VOLUME] = m_sliderVolume;

    m_listPlay = new CBitmapListBox(this);
    m_listPlay->setObjectName(QStringLiteral("list1018"));
    m_listPlay->setAcceptDrops(false);  // drops go to the window, which checks where they land
    m_controls[IDC_PLAYLIST] = m_listPlay;
    connect(m_listPlay, &QListWidget::itemDoubleClicked, this, [this] { OnPlayListDblClk(); });

    m_listEvents = new CMultiLineListBox(this);
    m_listEvents->setObjectName(QStringLiteral("list1048"));
    // Every result row has the same height: the view lays 100,000 rows out
    // from the first one instead of asking each.
    m_listEvents->setUniformItemSizes(true);
    m_controls[IDC_EVENT_RESULTS] = m_listEvents;
    connect(m_listEvents, &CMultiLineListBox::RowDoubleClicked, this, [this] { OnEventResultDblClk(); });

    // Relies on the date combo ids being consecutive from IDC_FROM_YEAR to IDC_TO_MINUTE. Only the
    // two year combos get the wide skin.
    for (int id = IDC_FROM_YEAR; id <= IDC_TO_MINUTE; ++id)
        AddCombo(id, id == IDC_FROM_YEAR || id == IDC_TO_YEAR);
    AddCombo(IDC_EVENT_KIND, true);
    AddCombo(IDC_CAL_YEAR, true);
    AddCombo(IDC_CAL_MONTH, false);
    connect(Combo(IDC_FROM_DAY), &CBitComboBox::DropDown, this, [this] { OnFromDayDropDown(); });
    connect(Combo(IDC_TO_DAY), &CBitComboBox::DropDown, this, [this] { OnToDayDropDown(); });
    connect(Combo(IDC_CAL_YEAR), &QComboBox::activated, this, [this] { OnCalendarSelChange(); });
    connect(Combo(IDC_CAL_MONTH), &QComboBox::activated, this, [this] { OnCalendarSelChange(); });

    m_pathBackground = new CPathBackground(this);
    m_pathBackground->setObjectName(QStringLiteral("path1066"));
    m_controls[IDC_PATH_TEXT] = m_pathBackground;

    for (int id : {IDC_FROM_LABEL, IDC_TO_LABEL}) {
        // The two caption labels paint their own grey background with white text.
        auto* label = new QLabel(id == IDC_FROM_LABEL ? QStringLiteral("From") : QStringLiteral("To"), this);
        label->setObjectName(QStringLiteral("label%1").arg(id));
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, Colour(0x565656));
        pal.setColor(QPalette::WindowText, Colour(0xFFFFFF));
        label->setPalette(pal);
        m_controls[id] = label;
    }

    m_stVideo = new lumivo::QtVideoWindow(this);
    m_stVideo->setObjectName(QStringLiteral("video1050"));
    m_controls[IDC_VIDEO] = m_stVideo;
    // The video area wraps the video widget and is handed to the player in OnInitDialog. Its
    // resize handler posts both of its actions instead of calling them, so neither runs inside the
    // code that moved the area.
    m_videoArea = std::make_unique<lumivo::QtVideoArea>(m_stVideo);
    m_videoArea->SetResizedHandler([this] {
        // Asks the panel to redraw the last picture at the new size.
        if (m_dlgPlayback)
            QCoreApplication::postEvent(m_dlgPlayback, new CPanelMessageEvent(WM_SHOW_LAST_VIDEO, 0, 0));
        // A move may come from a new picture size, for which Fit Screen lays
        // the window out again; not from inside the layout that moved the area.
        QMetaObject::invokeMethod(this, [this] { RefitScreen(); }, Qt::QueuedConnection);
    });

}

// --------------------------------------------------------- start-up

BOOL CLumivoDlg::OnInitDialog() {
    // A second call does nothing and still reports success.
    if (m_bInitialised)
        return TRUE;
    m_bInitialised = true;
    // Skin resources are loaded before any control asks for a bitmap.
    lumivo::InitSkinResources();
    CreateControls();

    // The month calendar; it takes its place when Time Search opens.
    m_pCalendar = new CCalendarCtrl(this);
    m_pCalendar->setObjectName(QStringLiteral("calendar"));
    m_controls[IDC_CALENDAR] = m_pCalendar;
    // An empty geometry keeps the calendar invisible until Time Search places it.
    m_pCalendar->setGeometry(0, 0, 0, 0);
    m_pCalendar->m_pfnDayCallback = [](CCalendarCtrl*, int64_t) { return 0; };  // no day notes
    m_pCalendar->SetToday();

    // The language is chosen before InitSkins loads any UI string.
    lumivo::SelectUiLanguage();

    // Black, and out of the way until a size or a recording places it.
    m_stVideo->setGeometry(0, 0, 0, 0);
    const QImage icon(lumivo::BitmapResourcePath(128));
    if (!icon.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    // The playback panel and its engine on the video area.
    m_dlgPlayback = new CPlaybackDlg(this, this, m_notifier.get());
    m_dlgPlayback->setObjectName(QStringLiteral("playback"));
    m_dlgPlayback->OnInitDialog();
    m_dlgPlayback->show();
    m_dlgPlayback->CreatePlayer(m_stVideo, m_pMediaApi);

    m_bMute = 0;
    // The view mode is atomic because the player is given its address below and reads it there.
    m_nViewMode.store(VIEW_PLAYLIST);
    m_btnPgDn = new CArrowButton(this);
    m_btnPgUp = new CArrowButton(this);
    // The page arrows are not created through AddButton, so their clicks skip OnCommand and go
    // straight to the timeline further down.
    for (CArrowButton* b : {m_btnPgDn, m_btnPgUp}) {
        const int id = b == m_btnPgDn ? IDC_PGDN : IDC_PGUP;
        b->setObjectName(QStringLiteral("button%1").arg(id));
        b->setFocusPolicy(Qt::NoFocus);
        b->setText(id == IDC_PGDN ? QStringLiteral("PgDn") : QStringLiteral("PgUp"));
        lumivo::SetDlgCtrlID(b, id);
        m_controls[id] = b;
        b->setGeometry(0, 0, 0, 0);
        b->SetBitmap(id == IDC_PGDN ? 169 : 168, 4);
    }

    // The timeline and its range bar, bound to each other and to the buttons.
    m_timeline = new CTimeline(this);
    m_timeline->setObjectName(QStringLiteral("timeline"));
    lumivo::SetDlgCtrlID(m_timeline, IDC_TIMELINE);
    m_controls[IDC_TIMELINE] = m_timeline;
    // Both arrows keep a pointer to the timeline as well as being bound to it through
    // BindPageButtons.
    m_btnPgDn->m_pTimeline = m_timeline;
    m_btnPgUp->m_pTimeline = m_timeline;
    m_timeline->SetHost(this);
    m_timeline->m_nMargin = 0;
    m_timeline->m_nNameWidth = 0;
    m_timeline->m_bRowButtons = FALSE;
    m_timeline->m_bScrollBar = FALSE;
    m_timeline->m_nCaptionGap = 8;
    m_timeline->m_nTicksPerSpan = 24;
    m_timeline->m_nLabelsPerSpan = 12;
    // The track bar and timeline are bound both ways before the rows are reset and the zoom and
    // position are set.
    m_trackBar = new CTrackBar(this);
    m_trackBar->setObjectName(QStringLiteral("trackbar"));
    // The range bar is never given a place; without an empty one Qt's
    // default size would show it over the title band.
    m_trackBar->setGeometry(0, 0, 0, 0);
    lumivo::SetDlgCtrlID(m_trackBar, IDC_TRACKBAR);
    m_controls[IDC_TRACKBAR] = m_trackBar;
    m_timeline->BindTrackBar(m_trackBar);
    m_trackBar->SetTimeline(m_timeline);
    m_timeline->BindPageButtons(m_btnPgUp, m_btnPgDn);
    connect(m_btnPgDn, &QAbstractButton::clicked, this, [this] { m_timeline->OnCommand(ID_TIMELINE_PGDN, 0); });
    connect(m_btnPgUp, &QAbstractButton::clicked, this, [this] { m_timeline->OnCommand(ID_TIMELINE_PGUP, 0); });
    m_timeline->ResetRows();
    m_timeline->SetZoomLevel(0);  // the widest zoom
    // The play position starts at 2012-10-04 22:00, not followed.
    m_timeline->SetPosition(FieldsToLocalSeconds(112, 9, 4, 22, 0, 0), FALSE);
    m_timeline->UpdateRowRanges();

    // Player may be null, and then the video area and view-mode source are never handed over.
    if (CLumivo* player = m_dlgPlayback->Player()) {
        player->SetVideoArea(m_videoArea.get());
        player->SetViewModeSource(&m_nViewMode);
    }

    // Must come after every control exists: InitSkins dereferences Button(id) for each listed id
    // without a null check.
    InitSkins();

    setGeometry(0, 0, 1024, 768);
    OnSize(width(), height());  // a hidden window gets its resize only when shown

    // All seven ids must already exist, because Control(id) is dereferenced directly.
    for (int id : {IDC_TIMELINE, IDC_TRACKBAR, IDC_PGDN, IDC_PGUP, IDC_ZOOM_IN, IDC_ZOOM_OUT, IDC_ZOOM_RESET})
        Control(id)->hide();

    BuildPaneTree();
    // The pane area runs from the 92-pixel top bar down to the 74-pixel bottom bar, the same bands
    // paintEvent draws.
    SetPaneArea(RECT{0, 92, width(), height() - 74});

    // OSD starts checked.
    Button(IDC_OSD)->m_bChecked = TRUE;
    Button(IDC_OSD)->update();

    Place(IDC_FROM_LABEL, 23, 223, 50, 13);
    Place(IDC_TO_LABEL, 23, 282, 50, 13);

    // Enter, Space and Esc are the window's, wherever the focus is.
    qApp->installEventFilter(this);

    // Media initialisation comes last. m_bMediaStarted makes OnClose uninitialise it exactly once.
    m_pServices->MediaInitialize();
    m_bMediaStarted = true;
    return TRUE;
}

void CLumivoDlg::InitSkins() {
    // Volume: 0 to 100, starting at 50 (the slider posts the first volume).
    m_sliderVolume->SetBitmapChannel(145, 146);
    m_sliderVolume->SetBitmapThumb(150, 149, 0xFF00FF);
    m_sliderVolume->SetRange(0, 100);
    m_sliderVolume->SetPos(50);
    m_sliderVolume->SetMargin(0, 0, 3, 0);
    m_sliderVolume->SetPageSize(5);
    m_sliderVolume->DrawFocusRect(FALSE);
    m_sliderVolume->setGeometry(530, 58, 106, 16);
    m_sliderVolume->Enable(TRUE);
    m_sliderVolume->show();

    static const struct {
        int id;
        UINT bitmap;
        int states;
    } kSkins[] = {
        {IDC_MAXIMUM, 134, 4},      {IDC_MINIMUM, 135, 4},      {IDC_CLOSE, 133, 4},
        {IDC_FULLSCREEN, 140, 4},   {IDC_CAPTURE, 138, 4},      {IDC_PRINT, 142, 4},
        {IDC_SOUND, 143, 4},        {IDC_DEINTERLACE, 139, 4},  {IDC_OSD, 141, 4},
        {IDC_ABOUT, 137, 4},        {IDC_PATH_SEARCH, 170, 4},  {IDC_TAB_PLAYLIST, 151, 1},
        {IDC_TAB_EVENT, 151, 1},    {IDC_TAB_TIME, 151, 1},     {IDC_ZOOM_RESET, 171, 4},
        {IDC_ZOOM_OUT, 173, 4},     {IDC_ZOOM_IN, 172, 4},      {IDC_PATH_SEARCH2, 170, 4},
        {IDC_BUTTON3, 204, 4},      {IDC_BUTTON4, 204, 4},      {IDC_EVENT_SEARCH, 205, 4},
        {IDC_TIME_SEARCH, 205, 4},
    };
    // Each id here must be a CSimpleButton, since Button returns null otherwise.
    for (const auto& k : kSkins)
        Button(k.id)->SetBitmap(k.bitmap, k.states);
    Place(IDC_PLAYLIST_OPEN_PATH, 262, 100, 18, 13);
    Button(IDC_PLAYLIST_OPEN_PATH)->SetBitmap(219, 4);
    SetButtonText(IDC_EVENT_SEARCH, lumivo::LoadUiString(1358));
    SetButtonText(IDC_TIME_SEARCH, lumivo::LoadUiString(1358));
    Button(IDC_FIT_SCREEN)->SetBitmap(216, 4);

    for (const ButtonTooltip& t : MainWindowTooltips())
        Button(t.control)->SetToolTipText(lumivo::LoadUiString(t.text));
    // The tooltip is a percentage of the range: with position 50 and range 0 to 100 it reads 50.
    m_sliderVolume->SetToolTipText(QString::number(
        m_sliderVolume->GetPos() * 100 / (m_sliderVolume->GetRangeMax() - m_sliderVolume->GetRangeMin())));

    // Opens the playlist tab before the path search box is placed.
    SwitchTab(VIEW_PLAYLIST);
    Place(IDC_PATH_SEARCH, 13, 121, 28, 23);
    Button(IDC_TO_TODAY)->SetBitmap(205, 4);
    Button(IDC_FROM_TODAY)->SetBitmap(205, 4);
    m_listPlay->SetRowColor(0x444444);

    static const struct {
        int id, x, y, w, h;
    } kTopBar[] = {
        {IDC_FIT_SCREEN, 344, 50, 45, 31}, {IDC_FULLSCREEN, 295, 50, 47, 31}, {IDC_CAPTURE, 391, 50, 48, 31},
        {IDC_PRINT, 441, 50, 47, 31},      {IDC_SOUND, 490, 50, 43, 31},      {IDC_DEINTERLACE, 640, 50, 41, 31},
        {IDC_OSD, 700, 50, 39, 31},        {IDC_ABOUT, 981, 47, 32, 30},
    };
    // These positions are fixed from the left edge. Only About is moved again in OnSize to follow
    // the right edge.
    for (const auto& p : kTopBar)
        Place(p.id, p.x, p.y, p.w, p.h);

    FillDateSelectors();
    CBitComboBox* kinds = Combo(IDC_EVENT_KIND);
    kinds->ResetContent();
    // Loads the seven strings 1336 to 1342 in order and selects the first.
    for (UINT id = 1336; id <= 1342; ++id)
        kinds->AddString(lumivo::LoadUiString(id));
    kinds->SetCurSel(0);
    Button(IDC_PLAYLIST_OPEN_PATH)->update();
    m_pathBackground->SetPathText(lumivo::LoadUiString(1356));
}

void CLumivoDlg::SetButtonText(int id, const QString& text) {
    // Does nothing when the id is not a button.
    if (CSimpleButton* b = Button(id))
        b->SetButtonText(text);
}

// ---------------------------------------------------------- commands

void CLumivoDlg::OnCommand(int id) {
    switch (id) {
    case IDC_MINIMUM: OnMinimize(); break;
    case IDC_MAXIMUM: OnMaximize(); break;
    // Close is queued so the window closes, and OnClose runs, only after the button's click signal
    // has returned.
    case IDC_CLOSE: QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection); break;
    case IDC_FULLSCREEN: OnFullScreen(); break;
    case IDC_CAPTURE: OnCapture(); break;
    case IDC_PRINT: OnPrint(); break;
    case IDC_SOUND: OnMute(); break;
    case IDC_DEINTERLACE: OnDeinterlace(); break;
    case IDC_OSD: OnOsd(); break;
    case IDC_ABOUT: OnAbout(); break;
    case IDC_TAB_PLAYLIST: SwitchTab(VIEW_PLAYLIST); break;
    case IDC_TAB_EVENT: SwitchTab(VIEW_EVENT_SEARCH); break;
    case IDC_TAB_TIME: SwitchTab(VIEW_TIME_SEARCH); break;
    case IDC_PATH_SEARCH: OnPathSearch(); break;
    case IDC_PATH_SEARCH2: OnPathSearch2(); break;
    case IDC_ZOOM_IN: OnZoomIn(); break;
    case IDC_ZOOM_OUT: OnZoomOut(); break;
    case IDC_ZOOM_RESET: OnZoomReset(); break;
    case IDC_FIT_SCREEN: OnFitScreen(); break;
    case IDC_EVENT_SEARCH: OnEventSearch(); break;
    case IDC_TIME_SEARCH: OnTimeSearch(); break;
    case IDC_FROM_TODAY: OnFromToday(); break;
    case IDC_TO_TODAY: OnToToday(); break;
    default: break;  // 120 and 121 belong to the timeline
    }
}

// ------------------------------------------------------------ layout

void CLumivoDlg::resizeEvent(QResizeEvent* event) {
    // Every resize lays the controls out again through OnSize.
    QDialog::resizeEvent(event);
    OnSize(width(), height());
}

void CLumivoDlg::OnSize(int cx, int cy) {
    // Before OnInitDialog no controls exist to place.
    if (!m_bInitialised)
        return;
    LayoutRootToClient(cx, cy);
    const int right = cx, bottom = cy;
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    if (player)
        player->SetMainClientRect(RECT{0, 0, cx, cy});
    Place(IDC_ABOUT, right - 43, 47, 32, 30);
    if (m_dlgPlayback)
        m_dlgPlayback->setGeometry(0, bottom - 74, 270, 73);
    // The timeline takes the width between "PgUp" and the zoom buttons
    // (582 in a 1024-wide window), "PgDn" right after it.
    const int timelineWidth = std::max(0, cx - kTimelineSideRoom);
    Place(IDC_TIMELINE, 334, bottom - 55, timelineWidth, 40);
    m_trackBar->hide();
    Place(IDC_PGUP, 324, bottom - 37, 4, 8);
    // PgDn sits 7 pixels past the timeline's right edge. With the 582-pixel timeline that is x =
    // 334 + 582 + 7 = 923.
    Place(IDC_PGDN, 334 + timelineWidth + 7, bottom - 37, 4, 8);
    Place(IDC_MINIMUM, right - 58, 12, 13, 13);
    Place(IDC_MAXIMUM, right - 41, 12, 13, 13);
    Place(IDC_CLOSE, right - 24, 12, 13, 13);
    Place(IDC_ZOOM_RESET, cx - 81, bottom - 61, 27, 51);
    Place(IDC_ZOOM_IN, cx - 49, bottom - 61, 27, 26);
    Place(IDC_ZOOM_OUT, cx - 49, bottom - 35, 27, 26);
    PlaceCaptions();
    // In full screen the video widget covers the whole client area. Otherwise the player decides
    // where the video goes.
    if (m_bFullScreenMode) {
        m_stVideo->setGeometry(0, 0, cx, cy);
        if (m_dlgPlayback)
            m_dlgPlayback->ResizeVideo();
    } else if (player) {
        player->LayoutVideoWindow();
    }
    update();
    // An uncovered or resized area shows the last picture again.
    if (player && player->GetPlayState() != PLAY_STATE_IDLE && m_dlgPlayback)
        QCoreApplication::postEvent(m_dlgPlayback, new CPanelMessageEvent(WM_SHOW_LAST_VIDEO, 0, 0));
}

void CLumivoDlg::PlaceCaptions() {
    const int bottom = height();
    // The open tab's list sits under its caption, and the closed captions stack against the bottom
    // bar. In a 768-high playlist view, the list runs from y 121 for 511 pixels to 632, where Time
    // Search's caption begins (768 - 136).
    switch (m_nViewMode.load()) {
    case VIEW_TIME_SEARCH:
        Place(IDC_TAB_PLAYLIST, 13, 93, 275, 28);
        Place(IDC_TAB_TIME, 13, 121, 275, 28);
        Place(IDC_TAB_EVENT, 13, bottom - 108, 275, 28);
        break;
    case VIEW_EVENT_SEARCH:
        Place(IDC_TAB_PLAYLIST, 13, 93, 275, 28);
        Place(IDC_TAB_TIME, 13, 121, 275, 28);
        Place(IDC_TAB_EVENT, 13, 149, 275, 28);
        // Event Search collapses the playlist to nothing so it cannot show through.
        Place(IDC_PLAYLIST, 13, 121, 0, 0);
        break;
    default:
        Place(IDC_TAB_PLAYLIST, 13, 93, 275, 28);
        Place(IDC_TAB_TIME, 13, bottom - 136, 275, 28);
        Place(IDC_TAB_EVENT, 13, bottom - 108, 275, 28);
        Place(IDC_PLAYLIST, 13, 121, 275, bottom - 257);
        break;
    }
}

void CLumivoDlg::showEvent(QShowEvent* event) {
    // A hidden window got no usable resize, so the layout is redone once it is shown.
    CSplitDialog::showEvent(event);
    OnSize(width(), height());
}

void CLumivoDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int cx = width(), bottom = height();
    const auto skin = [](UINT id) { return QImage(lumivo::BitmapResourcePath(id)); };
    // Every skin bitmap falls back to a flat colour when its file cannot be loaded, so the window
    // still paints without resources.
    const auto draw = [&](UINT id, const QRect& r, const QColor& fallback) {
        const QImage img = skin(id);
        if (img.isNull())
            p.fillRect(r, fallback);
        else
            p.drawImage(r, img);
    };
    // Draw order matters: later fills cover earlier ones. The black video area covers the grey
    // from x 294 rightwards, and the bars are drawn over both.
    p.fillRect(QRect(0, 92, cx, bottom - 74 - 92), Colour(0x767676));
    p.fillRect(QRect(294, 92, cx - 294, bottom - 92), Qt::black);

    // Top bar, bottom bar and, in Time Search, the bar's divider.
    const QImage top = skin(129);
    if (top.isNull()) {
        QLinearGradient g(0, 0, 0, 92);
        g.setColorAt(0, QColor(0x4a, 0x4a, 0x4a));
        g.setColorAt(1, QColor(0x26, 0x26, 0x26));
        p.fillRect(QRect(0, 0, cx, 92), g);
        p.fillRect(QRect(0, 91, cx, 1), QColor(0x12, 0x12, 0x12));
    } else {
        p.drawImage(QRect(0, 0, cx, 92), top);
    }
    const bool timeSearch = m_nViewMode.load() == VIEW_TIME_SEARCH;
    // The bottom bar spans the full width only in Time Search, where the timeline shows. Otherwise
    // it spans the left 294 pixels.
    draw(130, QRect(0, bottom - 74, timeSearch ? cx : 294, 74), Colour(0x767676));
    if (timeSearch)
        draw(174, QRect(293, bottom - 64, 2, 54), QColor(0x30, 0x30, 0x30));

    // Logo, top-bar separators and the left column's background.
    const QImage logo = skin(132);
    if (logo.isNull()) {
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawText(QRect(9, 10, 122, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumivo"));
    } else {
        p.drawImage(QRect(9, 10, 122, 18), logo);
    }
    // The separators fall in the gaps between top-bar buttons. For example, 342 is the right edge
    // of FullScreen (295 + 47), and 389 is that of Fit Screen (344 + 45).
    for (int x : {342, 389, 439, 488, 638, 681})
        draw(136, QRect(x, 50, 2, 31), QColor(0x1c, 0x1c, 0x1c));
    draw(153, QRect(12, 92, 277, bottom - 172), Colour(0x535353));

    // Nothing playing: the video area is black.
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    if (player) {
        const int state = player->GetPlayState();
        // Stopped or idle playback clears the picture so the area stays black.
        if (state == PLAY_STATE_STOP || state == PLAY_STATE_IDLE)
            player->ClearVideo();
    }
}

// ---------------------------------------------------- mouse and keys

bool CLumivoDlg::IsSizingCorner(const QPoint& pos) const {
    // A kGripSize square in the bottom-right corner starts a resize.
    return pos.x() >= width() - kGripSize && pos.y() >= height() - kGripSize;
}

void CLumivoDlg::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Maximised or in full screen the window keeps its place and size.
    const bool fixed = m_bMaximized || m_bFullScreenMode;
    if (event->button() == Qt::LeftButton && !fixed) {
        if (pos.y() < kTitleHeight) {
            // The window system moves it when it can; otherwise we do.
            if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
                m_bMoving = true;
                m_ptMoveStart = event->globalPosition().toPoint();
                // The fallback move remembers the mouse's and the window's start points.
                // mouseMoveEvent offsets the window by the mouse's travel since then.
                m_ptWindowStart = this->pos();
            }
        } else if (IsSizingCorner(pos)) {
            setCursor(Qt::SizeFDiagCursor);
            m_bSizing = true;
            m_ptSizeStart = event->globalPosition().toPoint();
            // Sizing starts from the geometry at the press, not from the current size on each
            // move.
            m_rcSizeStart = geometry();
        }
    }
    CSplitDialog::mousePressEvent(event);
}

void CLumivoDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QPoint global = event->globalPosition().toPoint();
    const bool fixed = m_bMaximized || m_bFullScreenMode;
    if (m_bSizing && !fixed) {
        // The new rectangle is the starting geometry grown by the mouse's travel. From 1024×768, a
        // drag of (+10, +20) asks for 1034×788 before OnSizing may adjust it.
        const QPoint d = global - m_ptSizeStart;
        RECT rc{m_rcSizeStart.left(), m_rcSizeStart.top(), m_rcSizeStart.left() + m_rcSizeStart.width() + d.x(),
                m_rcSizeStart.top() + m_rcSizeStart.height() + d.y()};
        OnSizing(WMSZ_BOTTOMRIGHT, &rc);
        setGeometry(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    } else if (m_bMoving && !fixed) {
        move(m_ptWindowStart + (global - m_ptMoveStart));
    } else if (!fixed && IsSizingCorner(pos)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if (!m_bDragging) {
        unsetCursor();
    }
    CSplitDialog::mouseMoveEvent(event);
}

void CLumivoDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Any left release ends both the move and the resize.
    if (event->button() == Qt::LeftButton) {
        m_bSizing = false;
        m_bMoving = false;
        unsetCursor();
    }
    CSplitDialog::mouseReleaseEvent(event);
}

void CLumivoDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    // In full screen the top of the picture is no title band.
    if (event->button() == Qt::LeftButton && event->position().y() < kTitleHeight && !m_bFullScreenMode)
        OnMaximize();
    CSplitDialog::mouseDoubleClickEvent(event);
}

bool CLumivoDlg::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here first, those the playback
    // thread posted too.
    lumivo::AcquirePostedEvents();
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only keys for widgets inside this window are handled. Other windows keep their keys.
        if (w != nullptr && w->window() == this) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
                return true;  // neither a default button nor a close
            if (key == Qt::Key_Escape) {
                // Esc acts on KeyPress only, but ShortcutOverride is swallowed as well, so no
                // shortcut can take the key. In full screen, Esc leaves it.
                if (event->type() == QEvent::KeyPress) {
                    PreTranslateKey(key);
                    if (m_bFullScreenMode)
                        OnFullScreen();
                }
                return true;
            }
        }
    }
    return CSplitDialog::eventFilter(watched, event);
}

void CLumivoDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Mirrors the filter for keys that reach the window itself: the four keys never fall through
    // to the dialog's default handling.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape) {
        if (key == Qt::Key_Escape) {
            PreTranslateKey(key);
            if (m_bFullScreenMode)
                OnFullScreen();
        }
        event->accept();
        return;
    }
    CSplitDialog::keyPressEvent(event);
}

void CLumivoDlg::reject() {
    // Esc never ends the window; only the close button and the system's close do.
}

// ---------------------------------------------------------- messages

bool CLumivoDlg::event(QEvent* e) {
    // Each posted message is matched by its registered event type.
    lumivo::AcquirePostedEvents();
    if (e->type() == MessageEventType(WM_PLAYLIST_ITEM_REMOVED)) {
        auto* msg = dynamic_cast<CWndMessageEvent*>(e);
        OnPlayListRemoved(msg ? msg->wParam() : 0, msg ? msg->lParam() : 0);
        return true;
    }
    if (e->type() == MessageEventType(WM_BITMAPSLIDER_MOVING) ||
        e->type() == MessageEventType(WM_BITMAPSLIDER_MOVED)) {
        auto* msg = dynamic_cast<CWndMessageEvent*>(e);
        // A message that is not a CWndMessageEvent falls back to the slider's current position
        // (and to 0, 0 for playlist removal).
        const int pos = msg ? static_cast<int>(msg->lParam()) : m_sliderVolume->GetPos();
        if (e->type() == MessageEventType(WM_BITMAPSLIDER_MOVING))
            OnVolumeMoving(pos);
        else
            OnVolumeMoved(pos);
        return true;
    }
    // Posted by GetPrevFileIndex and GetNextFileIndex from the playback thread, so the message box
    // opens on the GUI thread.
    if (e->type() == NoDataEventType()) {
        ShowMessage(IDS_NO_DATA, IDS_ERROR);
        return true;
    }
    return CSplitDialog::event(e);
}

void CLumivoDlg::ShowMessage(UINT textId, UINT captionId) {
    m_pServices->ShowMessage(this, lumivo::LoadUiString(textId), lumivo::LoadUiString(captionId));
}

// ------------------------------------------------------------ closing

void CLumivoDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    // Always accepted. OnClose has already stopped playback.
    event->accept();
}

void CLumivoDlg::OnClose() {
    // Runs once: closeEvent, the destructor and any repeat call all share m_bClosed.
    if (m_bClosed)
        return;
    m_bClosed = true;
    if (m_dlgPlayback) {
        CLumivo* player = m_dlgPlayback->Player();
        if (player)
            player->ClearEndOfFile();
        // The order is: clear the end-of-file state, stop playback, wait up to 2000 ms for the
        // thread, join it, then release the media. StopAndJoin still runs after a timed-out wait.
        m_dlgPlayback->OnStop();
        // The media object goes only after the thread that draws with it.
        if (!m_dlgPlayback->StopThread(2000))
            lumivo::DebugOutput("playback thread outlived the close wait\r\n");
        m_dlgPlayback->StopAndJoin();
        if (player)
            player->ReleaseMedia();
    }
    if (m_bMediaStarted) {
        m_bMediaStarted = false;
        m_pServices->MediaUninitialize();
    }
    // done(0) ends the exec loop in which InitInstance runs this window.
    done(0);
}

// ------------------------------------------------------- host interface

int CLumivoDlg::GetPlayListSelection() const {
    // Without a playlist these report no selection (-1) and no rows (0).
    return m_listPlay ? m_listPlay->GetCurSel() : -1;
}

int CLumivoDlg::GetPlayListCount() const {
    return m_listPlay ? m_listPlay->count() : 0;
}

std::string CLumivoDlg::GetPlayListText(int row) const {
    if (m_listPlay == nullptr || row < 0 || row >= m_listPlay->count())
        return std::string();
    // Returns the path stored under Qt::UserRole as bytes, not the text the row displays.
    // Out-of-range rows give an empty string.
    return m_listPlay->item(row)->data(Qt::UserRole).toByteArray().toStdString();
}

void CLumivoDlg::SelectPlayListRow(int row) {
    if (m_listPlay) {
        // Selection and its redraw go together so the skinned list shows the new row.
        m_listPlay->SetCurSel(row);
        m_listPlay->RedrawSelection();
    }
}

HWND CLumivoDlg::GetVideoWindow() {
    // The video widget serves as the window handle the panel draws into.
    return m_stVideo;
}

void CLumivoDlg::ResetVideoWindow() {
    // Puts the video at a fixed 720×576 rectangle at (299, 105).
    m_stVideo->setGeometry(299, 105, 720, 576);
    m_stVideo->update();
}

RECT CLumivoDlg::GetMainClientRect() const {
    return RECT{0, 0, width(), height()};
}

std::string CLumivoDlg::GetFilePath(int index) {
    // Runs on the playback thread under the panel's lock, which also guards
    // every change of the list.
    if (index < 0 || index >= static_cast<int>(m_arrFiles.size()))
        return std::string();
    m_nCurFile.store(index);
    return m_arrFiles[size_t(index)];
}

std::string CLumivoDlg::FindRecordingFile(int fileNumber) {
    // Only the name after the last '/' is compared. For file number 42, "/rec/42.dat" matches and
    // "/rec/142.dat" does not. The first match becomes the current file.
    const std::string name = std::to_string(fileNumber) + ".dat";
    for (size_t i = 0; i < m_arrFiles.size(); ++i) {
        const std::string& path = m_arrFiles[i];
        const size_t slash = path.rfind('/');
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (base == name) {
            m_nCurFile.store(static_cast<int>(i));
            return path;
        }
    }
    return std::string();
}

int CLumivoDlg::GetPrevFileIndex() {
    // With no rows loaded, the no-data message is posted to the GUI thread and -1 returned.
    if (!m_bHavePdbRows.load()) {
        lumivo::PostEvent(this, new QEvent(NoDataEventType()));
        return -1;
    }
    const int i = m_nCurFile.load() - 1;
    // Before the first file there is no previous one: index 0 gives -1.
    return i < 0 ? -1 : i;
}

int CLumivoDlg::GetNextFileIndex() {
    if (!m_bHavePdbRows.load()) {
        lumivo::PostEvent(this, new QEvent(NoDataEventType()));
        return -1;
    }
    const int i = m_nCurFile.load() + 1;
    // Past the last file there is no next one, so -1.
    return i < static_cast<int>(m_arrFiles.size()) ? i : -1;
}

std::vector<std::string> CLumivoDlg::Files() const {
    // Without the panel there is no lock to take. Otherwise the list is copied under the same lock
    // the playback thread uses.
    if (m_dlgPlayback == nullptr)
        return m_arrFiles;
    Lock lock(m_dlgPlayback->PlaybackLock());
    return m_arrFiles;
}

QString CLumivoDlg::PathText() const {
    return m_pathBackground ? m_pathBackground->PathText() : QString();
}

std::vector<int> CLumivoDlg::MarkedDays() const {
    std::vector<int> days;
    // m_marks holds day d at index d - 1. The result lists the marked days from 1 to 31 in order.
    for (int d = 1; d <= 31; ++d)
        if (m_marks[size_t(d - 1)])
            days.push_back(d);
    return days;
}
