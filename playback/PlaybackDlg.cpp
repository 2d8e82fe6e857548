#include "playback/PlaybackDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <filesystem>
#include <system_error>

#include "playback/MediaApi.h"
#include "playback/OsdText.h"
#include "playback/PlayState.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "recording/RecordingFormat.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "recording/SQLiteManager.h"
#include "res/Language.h"
#include "res/Skins.h"
#include "ui/controls/PngButton.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr UINT IDS_STEP_BACKWARD = 1306;
constexpr UINT IDS_PLAY_PAUSE = 1307;
constexpr UINT IDS_STEP_FORWARD = 1308;
constexpr UINT IDS_PREVIOUS_RECORDING = 1317;
constexpr UINT IDS_NEXT_RECORDING = 1318;
constexpr UINT IDS_FAST_BACKWARD = 1319;
constexpr UINT IDS_FAST_FORWARD = 1320;
constexpr UINT IDS_SLOW_BACKWARD = 1321;
constexpr UINT IDS_SLOW_FORWARD = 1322;
constexpr UINT IDS_STOP = 1323;
constexpr UINT IDS_NO_FILE_IN_PLAYLIST = 1359;
constexpr UINT IDS_NO_DATA = 1360;
constexpr UINT IDS_OPEN_FAILED = 1361;
constexpr UINT IDS_SELECT_FILE_FIRST = 1362;
constexpr UINT IDS_ERROR = 1370;

constexpr int kButtonTop = 22;
constexpr int kButtonSize = 29;
constexpr int kBackgroundRows = 73;
constexpr UINT kBackgroundBitmap = 130;
constexpr DWORD kPanelBrush = 0x767676;

bool IsIdleState(int state) {
    return state == PLAY_STATE_IDLE || state == PLAY_STATE_PAUSE || state == PLAY_STATE_STOP;
}

// The platform's own message boxes, for a panel given no notifier.
class QtMessageNotifier final : public IMessageNotifier {
public:
    explicit QtMessageNotifier(QWidget* parent) : m_parent(parent) {}
    void ShowMessage(const QString& text, const QString& caption) override {
        QMessageBox::warning(m_parent, caption, text);
    }
    void ShowAppMessage(const QString& text) override {
        QMessageBox::information(m_parent, QCoreApplication::applicationName(), text);
    }

private:
    QWidget* m_parent;
};

std::unique_ptr<CSDCardLoader> NewLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    if (format == RECORDING_FORMAT_MIREX)
        return std::make_unique<CSDCardLoaderMirex>();
    return nullptr;
}

// A recording that can be played: a loader of its layout open on it, with
// at least one frame that reads, and its sound (REC_AUDIO_*, -1 for none).
struct PlayableRecording {
    std::unique_ptr<CSDCardLoader> loader;  // null: it cannot be played
    int format = RECORDING_FORMAT_NONE;
    int audioCodec = -1;
};

PlayableRecording OpenPlayableRecording(const std::string& path) {
    PlayableRecording r;
    std::error_code ec;
    // Folders, devices and missing paths are refused like unreadable files.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return r;
    const int format = DetectFileFormat(path);
    std::unique_ptr<CSDCardLoader> loader = NewLoader(format);
    // A file in which no frame reads cannot be played: refused like one
    // that does not open.
    int audioCodec = -1;
    if (!loader || !loader->Open(path) || !loader->ProbeFrames(&audioCodec))
        return r;
    r.loader = std::move(loader);
    r.format = format;
    r.audioCodec = audioCodec;
    return r;
}

// The panel's timeline position hand-over, a private event type.
QEvent::Type TimelineEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The playback thread found no further recording that reads: the message is
// shown on the GUI thread.
QEvent::Type OpenFailedEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

struct CPlaybackDlg::ButtonSpec {
    int id;
    UINT image;
    UINT tooltip;
    int x;
    bool brush;
};

// In the order of the members; x in steps of 30 pixels, pairs share a place.
const CPlaybackDlg::ButtonSpec CPlaybackDlg::kButtons[11] = {
    {IDC_PREVIOUS_RECORDING, 194, IDS_PREVIOUS_RECORDING, 31, true},
    {IDC_PREVIOUS_FRAME, 193, IDS_STEP_BACKWARD, 61, true},
    {IDC_SLOW_BACKWARD, 195, IDS_SLOW_BACKWARD, 91, true},
    {IDC_FAST_BACKWARD, 198, IDS_FAST_BACKWARD, 91, true},
    {IDC_STOP, 197, IDS_STOP, 121, true},
    {IDC_PLAY, 167, IDS_PLAY_PAUSE, 151, true},
    {IDC_PAUSE, 191, IDS_PLAY_PAUSE, 151, false},
    {IDC_SLOW_FORWARD, 196, IDS_SLOW_FORWARD, 181, true},
    {IDC_FAST_FORWARD, 188, IDS_FAST_FORWARD, 181, true},
    {IDC_NEXT_FRAME, 189, IDS_STEP_FORWARD, 211, true},
    {IDC_NEXT_RECORDING, 190, IDS_NEXT_RECORDING, 241, true},
};

CPlaybackDlg::CPlaybackDlg(IMainWindowHost* host, QWidget* parent, IMessageNotifier* notifier)
    : QWidget(parent),
      m_brBackground(QColor((kPanelBrush >> 16) & 0xFF, (kPanelBrush >> 8) & 0xFF, kPanelBrush & 0xFF)),
      m_pMainDlg(host),
      m_pNotifier(notifier) {
    if (m_pNotifier == nullptr) {
        m_ownNotifier = std::make_unique<QtMessageNotifier>(this);
        m_pNotifier = m_ownNotifier.get();
    }
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        m_btn[i] = new CPngButton(this);
        m_btn[i]->setObjectName(QStringLiteral("button%1").arg(kButtons[i].id));
        const int id = kButtons[i].id;
        connect(m_btn[i], &QAbstractButton::clicked, this, [this, id] { OnClicked(id); });
        m_btn[i]->installEventFilter(this);
    }
    m_stSpeed = new QLabel(QStringLiteral("Static"), this);
    m_stSpeed->hide();
    setFocusPolicy(Qt::StrongFocus);
}

CPlaybackDlg::~CPlaybackDlg() {
    // The thread must be gone before the engine and the loader it uses.
    StopAndJoin();
    m_pPlayer.store(nullptr);
    m_player.reset();
    m_pLoader.reset();
}

BOOL CPlaybackDlg::OnInitDialog() {
    InstallLoader(NewLoader(RECORDING_FORMAT_MIREX));
    for (size_t i = 0; i < std::size(kButtons); ++i)
        m_btn[i]->LoadPngImage(kButtons[i].image);
    ApplyLayout(LAYOUT_STOPPED);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        if (kButtons[i].brush)
            m_btn[i]->SetBackgroundBrush(m_brBackground);
        m_btn[i]->update();
    }
    m_stSpeed->hide();
    lumivo::SelectUiLanguage();
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const int id = kButtons[i].id;
        // The fast pair gets its tooltips with the playing layout.
        if (id == IDC_FAST_BACKWARD || id == IDC_FAST_FORWARD)
            continue;
        m_btn[i]->SetToolTipText(lumivo::LoadUiString(kButtons[i].tooltip));
    }
    lumivo::InitSkinResources();
    m_imgBackground = QImage(lumivo::BitmapResourcePath(kBackgroundBitmap));
    for (size_t i = 0; i < std::size(kButtons); ++i)
        m_btn[i]->SetPosition(kButtons[i].x);
    return TRUE;
}

void CPlaybackDlg::CreatePlayer(HWND hVideoWnd, lumivo::IMediaApi* api) {
    FrameSource source = MakeFrameSource(m_pLoader.get());
    m_pApi = api != nullptr ? api : &lumivo::RealMediaApi();
    m_player = std::make_unique<CLumivo>(hVideoWnd, source, *m_pApi);
    m_player->SetOwner(this);
    m_player->SetPlayState(PLAY_STATE_IDLE);
    m_pPlayer.store(m_player.get());
}

CPngButton* CPlaybackDlg::Button(int id) const {
    for (size_t i = 0; i < std::size(kButtons); ++i)
        if (kButtons[i].id == id)
            return m_btn[i];
    return nullptr;
}

int CPlaybackDlg::ViewMode() const {
    return m_pMainDlg ? m_pMainDlg->ViewMode().load() : VIEW_PLAYLIST;
}

// ---------------------------------------------------------------- layouts

void CPlaybackDlg::ApplyLayout(Layout layout) {
    m_nLayout = layout;
    const bool stopped = layout == LAYOUT_STOPPED;
    const bool playing = layout == LAYOUT_PLAYING;
    Button(IDC_SLOW_BACKWARD)->setVisible(!playing);
    Button(IDC_SLOW_FORWARD)->setVisible(!playing);
    Button(IDC_FAST_BACKWARD)->setVisible(playing);
    Button(IDC_FAST_FORWARD)->setVisible(playing);
    Button(IDC_PLAY)->setVisible(stopped);
    Button(IDC_PAUSE)->setVisible(!stopped);
    Button(IDC_STOP)->setVisible(true);
    Button(IDC_PREVIOUS_FRAME)->setVisible(true);
    Button(IDC_NEXT_FRAME)->setVisible(true);
    Button(IDC_PREVIOUS_FRAME)->setEnabled(stopped);
    Button(IDC_NEXT_FRAME)->setEnabled(stopped);
    // The recording buttons belong to the Play List panel; a layout change
    // in the search panels must not bring them back.
    const bool playList = m_pMainDlg == nullptr || m_pMainDlg->ViewMode().load() == VIEW_PLAYLIST;
    Button(IDC_PREVIOUS_RECORDING)->setVisible(playList);
    Button(IDC_NEXT_RECORDING)->setVisible(playList);
    if (stopped) {
        Button(IDC_SLOW_BACKWARD)->SetToolTipText(lumivo::LoadUiString(IDS_SLOW_BACKWARD));
        Button(IDC_SLOW_FORWARD)->SetToolTipText(lumivo::LoadUiString(IDS_SLOW_FORWARD));
    } else {
        Button(IDC_FAST_BACKWARD)->SetToolTipText(lumivo::LoadUiString(IDS_FAST_BACKWARD));
        Button(IDC_FAST_FORWARD)->SetToolTipText(lumivo::LoadUiString(IDS_FAST_FORWARD));
    }
}

void CPlaybackDlg::UpdatePlayButtons(int state) {
    if (QThread::currentThread() != thread()) {
        PostPanelMessage(WM_UPDATE_PLAY_STATE, state);
        return;
    }
    switch (state) {
    case PLAY_STATE_PLAY:
    case PLAY_STATE_REVERSE:
        ApplyLayout(m_nForwardMode == 2 || m_nReverseMode == 2 ? LAYOUT_SLOW_PLAYING : LAYOUT_PLAYING);
        break;
    case PLAY_STATE_STOP:
    case PLAY_STATE_PAUSE:
    case PLAY_STATE_IDLE:
        ApplyLayout(LAYOUT_STOPPED);
        break;
    default:
        break;
    }
}

void CPlaybackDlg::OnPlayerStopped() {
    UpdatePlayButtons(PLAY_STATE_STOP);
}

// --------------------------------------------------------------- messages

void CPlaybackDlg::PostPanelMessage(int message, intptr_t wParam) {
    lumivo::PostEvent(this, new CPanelMessageEvent(message, wParam, 0));
}

void CPlaybackDlg::PostTimelinePosition(LocalSeconds time) {
    // Only the latest position matters: one event on its way at a time.
    m_llTimelinePos.store(time);
    if (!m_bTimelinePosted.exchange(true)) {
        lumivo::PostEvent(this, new QEvent(TimelineEventType()));
    }
}

bool CPlaybackDlg::event(QEvent* e) {
    lumivo::AcquirePostedEvents();
    const int type = static_cast<int>(e->type());
    if (type == WM_SHOW_LAST_VIDEO || type == WM_UPDATE_PLAY_STATE) {
        auto* msg = dynamic_cast<CPanelMessageEvent*>(e);
        const intptr_t wParam = msg ? msg->wParam() : 0;
        const intptr_t lParam = msg ? msg->lParam() : 0;
        if (type == WM_SHOW_LAST_VIDEO)
            OnShowLastVideo(wParam, lParam);
        else
            OnUpdatePlayState(wParam, lParam);
        return true;
    }
    if (e->type() == OpenFailedEventType()) {
        ShowError(IDS_OPEN_FAILED);
        return true;
    }
    if (e->type() == TimelineEventType()) {
        m_bTimelinePosted.store(false);
        if (m_pMainDlg && ViewMode() == VIEW_TIME_SEARCH)
            m_pMainDlg->UpdateTimelinePosition(static_cast<int>(m_llTimelinePos.load() & 0xFFFFFFFF));
        return true;
    }
    return QWidget::event(e);
}

intptr_t CPlaybackDlg::OnShowLastVideo(intptr_t, intptr_t) {
    CLumivo* player = Player();
    if (player == nullptr || player->GetMedia() == 0)
        return 0;
    // Lock order: the panel's first, then the engine's.
    Lock panel(m_csPlayback);
    player->ShowLastVideo();
    return 0;
}

intptr_t CPlaybackDlg::OnUpdatePlayState(intptr_t wParam, intptr_t) {
    UpdatePlayButtons(static_cast<int>(wParam));
    return 0;
}

namespace {

// Keys that would press a button or close the window holding the panel.
bool IsSwallowedKey(const QKeyEvent* e) {
    const int key = e->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape;
}

}  // namespace

bool CPlaybackDlg::eventFilter(QObject* watched, QEvent* e) {
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && IsSwallowedKey(static_cast<QKeyEvent*>(e)))
        return true;  // a focused button is not pressed
    return QWidget::eventFilter(watched, e);
}

// Ignored keys travel on to the parent window, where Esc closes a dialog and
// Enter presses its default button: the panel keeps them.
void CPlaybackDlg::keyPressEvent(QKeyEvent* e) {
    if (IsSwallowedKey(e))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void CPlaybackDlg::keyReleaseEvent(QKeyEvent* e) {
    if (IsSwallowedKey(e))
        e->accept();
    else
        QWidget::keyReleaseEvent(e);
}

void CPlaybackDlg::paintEvent(QPaintEvent*) {
    if (m_imgBackground.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRect(0, 0, width(), kBackgroundRows), m_imgBackground,
                      QRect(0, 0, m_imgBackground.width(), kBackgroundRows));
}

void CPlaybackDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    for (size_t i = 0; i < std::size(kButtons); ++i)
        m_btn[i]->setGeometry(kButtons[i].x, kButtonTop, kButtonSize, kButtonSize);
}

void CPlaybackDlg::OnClicked(int id) {
    switch (id) {
    case IDC_PREVIOUS_RECORDING: OnPreviousRecording(); break;
    case IDC_PREVIOUS_FRAME: OnPreviousFrame(); break;
    case IDC_SLOW_BACKWARD: OnSlowBackward(); break;
    case IDC_FAST_BACKWARD: OnFastBackward(); break;
    case IDC_STOP: OnStop(); break;
    case IDC_PLAY: OnPlay(); break;
    case IDC_PAUSE: OnPause(); break;
    case IDC_SLOW_FORWARD: OnSlowForward(); break;
    case IDC_FAST_FORWARD: OnFastForward(); break;
    case IDC_NEXT_FRAME: OnNextFrame(); break;
    case IDC_NEXT_RECORDING: OnNextRecording(); break;
    default: break;
    }
}

void CPlaybackDlg::ShowError(UINT textId) {
    m_pNotifier->ShowMessage(lumivo::LoadUiString(textId), lumivo::LoadUiString(IDS_ERROR));
}

void CPlaybackDlg::ShowAppError(UINT textId) {
    m_pNotifier->ShowAppMessage(lumivo::LoadUiString(textId));
}

// ------------------------------------------------------------ the thread

bool CPlaybackDlg::StopThread(DWORD timeoutMs) {
    RequestStop();
    return WaitForExit(timeoutMs);
}

void CPlaybackDlg::Run() {
    if (CLumivo* player = Player())
        player->SetOwner(this);
    while (IsRunning()) {
        lumivo::SleepMs(1);
        CLumivo* player = Player();
        if (player == nullptr || IsIdleState(player->GetPlayState()))
            continue;
        LocalSeconds r;
        {
            Lock lock(m_csPlayback);
            r = player->ReverseRender();
            if (r == -1)
                r = player->ForwardRender();
            HandleEndOfFile();
            // A single step ends in a pause; speed and pacing stay.
            player->FinishStep();
        }
        if (r > 0 && ViewMode() == VIEW_TIME_SEARCH)
            PostTimelinePosition(r);
    }
    lumivo::DebugOutput("TERMINATE THREAD!\r\n");
}

void CPlaybackDlg::PauseAtEnd() {
    CLumivo* player = Player();
    PostPanelMessage(WM_UPDATE_PLAY_STATE, PLAY_STATE_PAUSE);
    // Pause also clears the speed and the pacing time; the end flag stays, so
    // the next Play first stops.
    player->SetPlayState(PLAY_STATE_PAUSE);
}

BOOL CPlaybackDlg::SelectRecording(int index) {
    m_strFilePath = m_pMainDlg ? m_pMainDlg->GetFilePath(index) : std::string();
    return TRUE;
}

void CPlaybackDlg::HandleEndOfFile() {
    CLumivo* player = Player();
    if (player == nullptr || !player->IsEndOfFile())
        return;
    if (!m_pLoader || ViewMode() != VIEW_TIME_SEARCH) {
        PauseAtEnd();
        return;
    }
    const int state = player->GetPlayState();
    const bool backwards = state == PLAY_STATE_REVERSE || state == PLAY_STATE_STEP_BACKWARD;
    // Recordings that do not read are passed over.
    const std::string ended = m_strFilePath;
    PlayableRecording next;
    bool passedOver = false;
    for (;;) {
        const int index = backwards ? m_pMainDlg->GetPrevFileIndex() : m_pMainDlg->GetNextFileIndex();
        if (index == -1)
            break;
        SelectRecording(index);
        if (m_strFilePath.empty())
            break;
        next = OpenPlayableRecording(m_strFilePath);
        if (next.loader)
            break;
        passedOver = true;
    }
    if (!next.loader) {
        // Nothing further to play: the recording that ended stays open where
        // it stands, and stays the main window's current one.
        if (passedOver) {
            ReturnToRecording(ended, backwards);
            lumivo::PostEvent(this, new QEvent(OpenFailedEventType()));
        }
        m_strFilePath = ended;
        PauseAtEnd();
        return;
    }
    // A card may hold recordings of both layouts: the next one has a loader
    // of its own layout, and its frame times no offset of the previous spot.
    InstallLoader(std::move(next.loader));
    m_nFileFormat.store(next.format);
    player->SetOpenRecording(m_strFilePath);
    player->SetRecordingAudioCodec(next.audioCodec);
    player->ClearEndOfFile();
    player->SetFileName(m_strFilePath);
    if (!backwards)
        return;
    // Reverse play starts at its last frame. Nothing of it is read here:
    // reading back puts its frames on the back-step stack a bounded piece a
    // turn (the engine asks before it reads back), so a press is taken at
    // the next turn however long the recording is.
    const DWORD start = lumivo::TimeGetTime();
    m_pLoader->SetFilePosition(m_pLoader->FileSize());
    lumivo::DebugPrintf("Reserve FrameData Time : %d\n", static_cast<int>(lumivo::TimeGetTime() - start));
}

void CPlaybackDlg::ReturnToRecording(const std::string& path, bool backwards) {
    // Back over the recordings passed over, in the other direction.
    while (m_strFilePath != path) {
        const int index = backwards ? m_pMainDlg->GetNextFileIndex() : m_pMainDlg->GetPrevFileIndex();
        if (index == -1)
            break;
        SelectRecording(index);
        if (m_strFilePath.empty())
            break;
    }
}

// ------------------------------------------------------------ recordings

void CPlaybackDlg::InstallLoader(std::unique_ptr<CSDCardLoader> loader) {
    // The engine reads through the source under the panel's lock (or before
    // the thread exists), so the old loader can go once the source moved.
    if (CLumivo* player = Player())
        player->SetFrameSource(MakeFrameSource(loader.get()));
    m_pLoader = std::move(loader);
}

bool CPlaybackDlg::LoaderIsOpen() {
    Lock lock(m_csPlayback);
    return m_pLoader && m_pLoader->m_bOpen;
}

BOOL CPlaybackDlg::OpenRecording() {
    Lock lock(m_csPlayback);
    CLumivo* player = Player();
    // Nothing may keep reading the loader that goes now.
    InstallLoader(nullptr);
    PlayableRecording recording = OpenPlayableRecording(m_strFilePath);
    m_nFileFormat.store(recording.format);

    if (player != nullptr) {
        player->SetOwner(this);
        player->SetPlayState(PLAY_STATE_IDLE);
        if (m_pMainDlg) {
            player->SetVideoArea(m_pMainDlg->GetVideoArea());
            player->SetViewModeSource(&m_pMainDlg->ViewMode());
        }
        player->ResetCurrentFrame();
        player->ClearFrameQueues();
        player->ClearEndOfFile();
    }
    if (!recording.loader)
        return FALSE;  // the engine stays idle with nothing to read
    InstallLoader(std::move(recording.loader));
    if (player != nullptr) {
        player->SetOpenRecording(m_strFilePath);
        player->SetRecordingAudioCodec(recording.audioCodec);
    }
    return TRUE;
}

void CPlaybackDlg::PositionAtSpot(const SdbRecord& spot) {
    if (!m_pLoader || !m_pLoader->m_bOpen)
        return;
    // An offset outside the file, or a negative one (no position: a value
    // past 2 GiB written as a signed 32-bit number reads so, as does damage),
    // opens the recording at its start, so that none of it is passed over.
    if (!m_pLoader->SetFilePosition(spot.fileOffset))
        m_pLoader->SetFilePosition(0);
    m_pLoader->m_nTimeOffset = spot.timeOffset;
}

// -------------------------------------------------------------- commands

void CPlaybackDlg::SetSpeedText() {
    if (CLumivo* player = Player())
        player->UpdateSpeedText();
}

bool CPlaybackDlg::OnPlay() {
    CLumivo* player = Player();
    if (player == nullptr)
        return false;
    // At the last picture Play starts the recording again; at the first,
    // which reverse play reached, it goes on from the picture on screen.
    if (player->IsEndOfFile() && !(player->IsAtRecordingStart() && player->HasPictureOnScreen()))
        OnStop();

    std::unique_lock<std::recursive_mutex> lock(m_csPlayback);
    m_nForwardMode = 0;
    m_nReverseMode = 0;
    player->SetSpeedIndex(0);
    player->RemoveOsdTexts();
    player->ClearFrameQueues();

    const int state = player->GetPlayState();
    switch (ViewMode()) {
    case VIEW_PLAYLIST: {
        const int row = m_pMainDlg->GetPlayListSelection();
        if (row < 0) {
            lock.unlock();
            ShowAppError(IDS_SELECT_FILE_FIRST);
            return false;
        }
        const std::string selected = m_pMainDlg->GetPlayListText(row);
        m_pMainDlg->ResetVideoWindow();
        if (selected.empty()) {
            lock.unlock();
            ShowAppError(IDS_SELECT_FILE_FIRST);
            return false;
        }
        // Another row chosen meanwhile does not replace the open recording,
        // whose pictures go on under its own name.
        if (state == PLAY_STATE_IDLE || state == PLAY_STATE_STOP) {
            m_strFilePath = selected;
            if (!OpenRecording()) {
                lock.unlock();
                ShowError(IDS_OPEN_FAILED);
                return false;
            }
            Start();
        }
        break;
    }
    case VIEW_EVENT_SEARCH:
    case VIEW_TIME_SEARCH: {
        // After a pause, and while reverse play or a step back is under way,
        // the open recording goes on from the picture on screen.
        if (state == PLAY_STATE_PAUSE)
            break;
        if ((state == PLAY_STATE_REVERSE || state == PLAY_STATE_STEP_BACKWARD) && player->HasPictureOnScreen())
            break;
        const bool timeSearch = ViewMode() == VIEW_TIME_SEARCH;
        if (timeSearch)
            OnStop();
        const SdbRecord* spot =
            timeSearch ? m_pMainDlg->GetTimelineSearchData() : m_pMainDlg->GetSelectEventSearchData();
        if (spot == nullptr) {
            lock.unlock();
            ShowError(IDS_NO_DATA);
            return false;
        }
        m_strFilePath = m_pMainDlg->FindRecordingFile(spot->fileNumber);
        if (!timeSearch)
            m_pMainDlg->ResetVideoWindow();
        if (!OpenRecording()) {
            lock.unlock();
            ShowError(IDS_OPEN_FAILED);
            return false;
        }
        Start();
        PositionAtSpot(*spot);
        break;
    }
    default:
        break;
    }

    UpdatePlayButtons(PLAY_STATE_PLAY);
    player->SetPlayState(PLAY_STATE_PLAY);
    SetSpeedText();
    // The second of the picture on screen: after reverse play, reading stands elsewhere.
    player->UpdateOsd(player->GetPictureTime());
    if (m_pMainDlg)
        player->SetMainClientRect(m_pMainDlg->GetMainClientRect());
    player->LayoutVideoWindow();
    player->SetFileName(m_strFilePath);
    return true;
}

void CPlaybackDlg::OnStop() {
    CLumivo* player = Player();
    if (player == nullptr || player->GetPlayState() == PLAY_STATE_STOP)
        return;
    {
        Lock lock(m_csPlayback);
        player->RemoveOsdTexts();
        player->ClearFrameQueues();
        player->SetPlayState(PLAY_STATE_STOP);
    }
    UpdatePlayButtons(PLAY_STATE_STOP);
}

void CPlaybackDlg::OnPause() {
    UpdatePlayButtons(PLAY_STATE_PAUSE);
    if (CLumivo* player = Player())
        player->SetPlayState(PLAY_STATE_PAUSE);  // speed index 0, pacing restarted
}

void CPlaybackDlg::OnFastForward() {
    lumivo::DebugOutput("정방향 빠른 재생\n");
    CLumivo* player = Player();
    if (player == nullptr)
        return;
    player->SetPlayState(PLAY_STATE_PLAY);
    player->StepSpeed(false);  // x2 ... x64, then x1; a slow speed goes to x1
    m_nForwardMode = lumivo::SpeedFactor(player->GetSpeedIndex()) != 1.0f ? 1 : 0;
    SetSpeedText();
}

void CPlaybackDlg::OnFastBackward() {
    lumivo::DebugOutput("역방향 빠른 재생\n");
    CLumivo* player = Player();
    if (player == nullptr)
        return;
    if (player->GetPlayState() == PLAY_STATE_REVERSE)
        player->StepSpeed(false);
    else
        player->SetSpeedIndex(0);
    player->SetPlayState(PLAY_STATE_REVERSE);
    SetSpeedText();
}

bool CPlaybackDlg::CheckPlayData() {
    const int mode = ViewMode();
    if (mode == VIEW_EVENT_SEARCH || mode == VIEW_TIME_SEARCH) {
        if (m_pMainDlg->GetTimelineSearchData() == nullptr) {
            ShowError(IDS_NO_DATA);
            return false;
        }
    } else if (m_pMainDlg->GetPlayListSelection() < 0) {
        ShowAppError(IDS_SELECT_FILE_FIRST);
        return false;
    }
    return true;
}

void CPlaybackDlg::OnSlowForward() {
    lumivo::DebugOutput("정방향 느린 재생\n");
    CLumivo* player = Player();
    if (player == nullptr)
        return;
    if (player->GetPlayState() == PLAY_STATE_IDLE && m_pMainDlg->GetPlayListSelection() < 0 && !LoaderIsOpen())
        return;
    if (!CheckPlayData())
        return;
    if (IsIdleState(player->GetPlayState())) {
        if (!OnPlay())
            return;  // nothing plays: no slow play either
        player->SetSpeedIndex(7);
    } else {
        player->StepSpeed(true);
    }
    m_nForwardMode = 2;
    player->SetPlayState(PLAY_STATE_PLAY);
    UpdatePlayButtons(PLAY_STATE_PLAY);
    SetSpeedText();
    Lock lock(m_csPlayback);
    player->UpdateOsd(player->GetPictureTime());
}

void CPlaybackDlg::OnSlowBackward() {
    lumivo::DebugOutput("역방향 느린 재생\n");
    CLumivo* player = Player();
    if (player == nullptr || !LoaderIsOpen())
        return;
    if (!CheckPlayData())
        return;
    Lock lock(m_csPlayback);
    if (IsIdleState(player->GetPlayState()))
        Start();
    else
        player->StepSpeed(true);
    m_nReverseMode = 2;
    player->SetPlayState(PLAY_STATE_REVERSE);
    UpdatePlayButtons(PLAY_STATE_REVERSE);
    SetSpeedText();
    player->UpdateOsd(player->GetPictureTime());
}

void CPlaybackDlg::OnPreviousRecording() {
    lumivo::DebugOutput("이전 파일로 이동\n");
    PlayNeighbourRecording(false);
}

void CPlaybackDlg::OnNextRecording() {
    lumivo::DebugOutput("다음 파일로 이동\n");
    if (!CheckPlayData())
        return;
    PlayNeighbourRecording(true);
}

void CPlaybackDlg::PlayNeighbourRecording(bool next) {
    if (ViewMode() != VIEW_PLAYLIST)
        return;
    OnStop();
    const int count = m_pMainDlg->GetPlayListCount();
    if (count <= 0) {
        ShowError(IDS_NO_FILE_IN_PLAYLIST);
        return;
    }
    // The list wraps around at both ends; with no row selected, the next
    // recording is the first and the previous one the last.
    const int row = m_pMainDlg->GetPlayListSelection();
    if (next)
        m_pMainDlg->SelectPlayListRow(row < 0 || row >= count - 1 ? 0 : row + 1);
    else
        m_pMainDlg->SelectPlayListRow(row <= 0 || row >= count ? count - 1 : row - 1);
    OnPlay();
}

void CPlaybackDlg::OnPreviousFrame() {
    CLumivo* player = Player();
    if (player == nullptr || !LoaderIsOpen() || !CheckPlayData())
        return;
    player->SetPlayState(PLAY_STATE_STEP_BACKWARD);
}

void CPlaybackDlg::OnNextFrame() {
    lumivo::DebugOutput("다음 프레임 이동\n");
    CLumivo* player = Player();
    if (player == nullptr || !LoaderIsOpen() || !CheckPlayData())
        return;
    player->SetPlayState(PLAY_STATE_STEP_FORWARD);
}

void CPlaybackDlg::OnPlayUsingTimelineSeekbar(LocalSeconds time) {
    CLumivo* player = Player();
    if (player == nullptr)
        return;
    std::tm tm{};
    SecondsToCalendar(time, &tm);
    const int hour12 = tm.tm_hour > 12 ? tm.tm_hour - 12 : tm.tm_hour;
    lumivo::DebugPrintf("\r\n OnPlayUsingTimelineSeekbar ------------ %.4d.%.2d.%.2d %s %s %.2d:%.2d:%.2d \r\n",
                        tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, lumivo::DayName(tm.tm_wday),
                        tm.tm_hour < 12 ? "AM" : "PM", hour12, tm.tm_min, tm.tm_sec);
    lumivo::DebugOutput("Before EnterCritical\r\n");
    std::unique_lock<std::recursive_mutex> lock(m_csPlayback);
    lumivo::DebugOutput("After EnterCritical\r\n");

    int state = PLAY_STATE_STOP;
    if (ViewMode() == VIEW_TIME_SEARCH) {
        const SdbRecord* spot = m_pMainDlg->GetSelectTimeSearchData(time);
        lumivo::DebugOutput("After GetSelectTimeSearchData\r\n");
        if (spot == nullptr) {
            lock.unlock();
            ShowError(IDS_NO_DATA);
            return;
        }
        m_strFilePath = m_pMainDlg->FindRecordingFile(spot->fileNumber);
        if (m_strFilePath.empty()) {
            lock.unlock();
            ShowError(IDS_NO_DATA);
            return;
        }
        const int speed = player->GetSpeedIndex();
        state = player->GetPlayState();
        if (!OpenRecording()) {
            lock.unlock();
            ShowError(IDS_OPEN_FAILED);
            return;
        }
        lumivo::DebugPrintf("Spot time : %s\r\n", spot->spotTime.c_str());
        Start();
        PositionAtSpot(*spot);
        m_pLoader->SeekSearchTime(tm);
        lumivo::DebugOutput("After SeekSearchTime\r\n");
        UpdatePlayButtons(state);
        player->SetPlayState(state);
        player->SetSpeedIndex(speed);
        SetSpeedText();
    }
    player->SetFileName(m_strFilePath);
    if (IsIdleState(state))
        OnNextFrame();  // one frame is shown, then playback pauses
    lock.unlock();
    lumivo::DebugOutput("Leave OnPlayUsingTimeline\r\n");
}

void CPlaybackDlg::ResizeVideo() {
    CLumivo* player = Player();
    if (player == nullptr || m_pMainDlg == nullptr)
        return;
    Lock lock(m_csPlayback);
    player->ResizeVideo(m_pMainDlg->GetMainClientRect());
}
