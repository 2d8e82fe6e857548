// The main window's picture and sound commands. Those not built yet do
// nothing; the window's wiring already reaches them. The event and time
// searches are in LumivoDlgSearch.cpp.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/LumivoDlg.h"
#include "app/MainWindowServices.h"
#include "playback/PlaybackDlg.h"
#include "res/Language.h"
#include "ui/controls/BitmapSlider.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/dialogs/MsgDlg.h"
#include "ui/dialogs/SnapShotDlg.h"
#include "ui/timeline/Timeline.h"
#include "ui/timeline/TrackBar.h"

// ---- picture and sound ----

bool CLumivoDlg::IsPlayerIdle() const {
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    return player == nullptr || player->GetPlayState() == PLAY_STATE_IDLE;
}

// Volume slider (1014): while dragging and when let go. The engine keeps the
// position as the volume to come back to after muting.
void CLumivoDlg::OnVolumeMoving(int pos) {
    const int span = m_sliderVolume->GetRangeMax() - m_sliderVolume->GetRangeMin();
    if (span != 0)
        m_sliderVolume->SetToolTipText(QString::number(pos * 100 / span));
    OnVolumeMoved(pos);
}

void CLumivoDlg::OnVolumeMoved(int pos) {
    if (CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr)
        player->SetVolume(pos);
}

// "Sound On" (1008): the skin shows the state; a muted slider cannot move.
void CLumivoDlg::OnMute() {
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    m_bMute = !m_bMute;
    Button(IDC_SOUND)->SetBitmap(m_bMute ? 144 : 143, 4);
    m_sliderVolume->setEnabled(!m_bMute);
    m_sliderVolume->update();
    if (player)
        player->Mute(m_bMute);
}

// Takes effect from the next decoded picture.
void CLumivoDlg::OnDeinterlace() {
    CSimpleButton* b = Button(IDC_DEINTERLACE);
    b->m_bChecked = !b->m_bChecked;
    b->update();
    if (CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr)
        player->SetDeinterlace(b->m_bChecked);
}

// The text lines on or off; a shown picture is drawn again with or without them.
void CLumivoDlg::OnOsd() {
    CSimpleButton* b = Button(IDC_OSD);
    b->m_bChecked = !b->m_bChecked;
    b->update();
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    if (player == nullptr)
        return;
    player->SetOsdEnabled(b->m_bChecked);
    if (IsPlayerIdle())
        return;
    const LocalSeconds time = player->GetPictureTime();
    if (time < 0)
        return;
    player->UpdateOsd(time);
    player->ShowLastVideo();
}

void CLumivoDlg::OnAbout() {
    m_pServices->ShowAboutBox(this);
}

void CLumivoDlg::OnMinimize() {
    showMinimized();
}

// The Maximum button and a double click on the title band: spread over the
// work area of the window's screen, or back.
void CLumivoDlg::OnMaximize() {
    if (Button(IDC_FIT_SCREEN)->m_bChecked)
        OnFitScreen();
    if (m_bMaximized) {
        setGeometry(m_rcRestore);
        m_bMaximized = 0;
    } else {
        m_rcRestore = geometry();
        const QRect work = m_pServices->WorkArea(this);
        if (work.isValid())
            setGeometry(work);
        m_bMaximized = 1;
    }
    show();
    raise();
}

bool CLumivoDlg::FitScreenResizesWindow(int width, int height, int viewMode) {
    return width > 720 || height > 666 || (viewMode == VIEW_TIME_SEARCH && height > 592);
}

QRect CLumivoDlg::FitScreenWindowRect(int width, int height, const QRect& workArea) {
    constexpr int kBarsWidth = 304, kBarsHeight = 192;
    // Never below the window's least size, which the panels need: a shorter
    // window runs the left column under the playback panel. The picture is
    // centred in the room left over.
    if (!workArea.isValid() || width <= 0 || height <= 0)
        return QRect(0, 0, std::max(width + kBarsWidth, kMinWidth), std::max(height + kBarsHeight, kMinHeight));
    // The largest picture of the same shape that leaves room for the bars.
    const int64_t roomW = std::max(1, workArea.width() - kBarsWidth);
    const int64_t roomH = std::max(1, workArea.height() - kBarsHeight);
    int64_t w = width, h = height;
    if (w > roomW || h > roomH) {
        if (w * roomH > h * roomW) {
            h = std::max<int64_t>(1, h * roomW / w);
            w = roomW;
        } else {
            w = std::max<int64_t>(1, w * roomH / h);
            h = roomH;
        }
    }
    return QRect(workArea.left(), workArea.top(),
                 std::max(static_cast<int>(w) + kBarsWidth, std::min(kMinWidth, workArea.width())),
                 std::max(static_cast<int>(h) + kBarsHeight, std::min(kMinHeight, workArea.height())));
}

// Fit Screen (1051): a large picture gets a window around it at its own size,
// or as large as the work area allows; a small one spreads over the video area.
void CLumivoDlg::OnFitScreen() {
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    CSimpleButton* b = Button(IDC_FIT_SCREEN);
    // Switching on needs a picture; switching off always restores the layout.
    if (!b->m_bChecked && (player == nullptr || IsPlayerIdle()))
        return;
    if (!b->m_bChecked) {
        m_wpFit = geometry();
        int w = 0, h = 0;
        player->GetPictureSize(&w, &h);
        FitScreenFor(player, w, h);
        b->m_bChecked = TRUE;
    } else {
        setGeometry(m_wpFit);
        // Whatever the picture is now, the video goes back to its layout.
        if (player) {
            player->SetFullScreen(false);
            player->LayoutVideoWindow();
            QCoreApplication::postEvent(m_dlgPlayback, new CPanelMessageEvent(WM_SHOW_LAST_VIDEO, 0, 0));
        }
        b->m_bChecked = FALSE;
    }
    b->update();
}

void CLumivoDlg::FitScreenFor(CLumivo* player, int width, int height) {
    // Noted first: the moves of the video area below come back to RefitScreen.
    m_szFitPicture = QSize(width, height);
    const bool resizes = FitScreenResizesWindow(width, height, m_nViewMode.load());
    player->SetFullScreen(!resizes);
    if (resizes)
        setGeometry(FitScreenWindowRect(width, height, m_pServices->WorkArea(this)));
    player->LayoutVideoWindow();
}

// A recording of another picture size opened while Fit Screen is on: from
// the window Fit Screen began with, the window is laid out as pressing it
// for the new size does.
void CLumivoDlg::RefitScreen() {
    CLumivo* player = m_dlgPlayback ? m_dlgPlayback->Player() : nullptr;
    if (player == nullptr || !Button(IDC_FIT_SCREEN)->m_bChecked)
        return;
    int w = 0, h = 0;
    player->GetPictureSize(&w, &h);
    if (w <= 0 || h <= 0 || QSize(w, h) == m_szFitPicture)
        return;
    m_szFitPicture = QSize(w, h);
    setGeometry(m_wpFit);
    FitScreenFor(player, w, h);
}

// Full Screen (1004) and Esc: the video alone over the whole screen that
// holds the window's centre.
void CLumivoDlg::OnFullScreen() {
    if (Button(IDC_FIT_SCREEN)->m_bChecked)
        OnFitScreen();
    m_bFullScreenMode = !m_bFullScreenMode;
    const BOOL entering = m_bFullScreenMode;
    SetFullScreen(entering);
    if (entering) {
        m_bTopBarSaved = m_bTopBarShown;
        if (m_bTopBarShown)
            ShowTopBar(FALSE);
        ShowPanels(FALSE);
    } else {
        if (m_bTopBarShown != m_bTopBarSaved)
            ShowTopBar(m_bTopBarSaved);
        ShowPanels(TRUE);
    }
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // The video area follows the new mode even when the size did not change.
    OnSize(width(), height());
}

std::vector<QRect> CLumivoDlg::GetMonitorRects() {
    std::vector<QRect> rects = m_pServices->MonitorRects();
    if (rects.size() > 4)
        rects.resize(4);
    return rects;
}

void CLumivoDlg::SetFullScreen(BOOL on) {
    if (on) {
        const std::vector<QRect> monitors = GetMonitorRects();
        const QPoint centre = mapToGlobal(rect().center());
        QRect chosen = monitors.empty() ? QRect() : monitors.front();
        for (const QRect& r : monitors) {
            if (r.contains(centre)) {
                chosen = r;
                break;
            }
        }
        if (!m_pFullScreenPlacement)
            m_pFullScreenPlacement = std::make_unique<QRect>(geometry());
        else
            *m_pFullScreenPlacement = geometry();
        if (chosen.isValid())
            setGeometry(chosen);
        showNormal();
    } else if (m_pFullScreenPlacement) {
        m_bFullScreenMode = 0;
        showNormal();
        setGeometry(*m_pFullScreenPlacement);
        m_pFullScreenPlacement.reset();
    }
}

void CLumivoDlg::ShowTopBar(BOOL show) {
    m_bTopBarShown = show;
    for (int id : {IDC_FULLSCREEN, IDC_FIT_SCREEN, IDC_ABOUT, IDC_CAPTURE, IDC_DEINTERLACE, IDC_PRINT, IDC_MAXIMUM,
                   IDC_MINIMUM, IDC_CLOSE, IDC_SOUND, IDC_VOLUME, IDC_OSD})
        Control(id)->setVisible(show);
    if (show)
        SetPaneArea(RECT{0, 92, width(), height() - 74});
    else
        SetPaneArea(RECT{0, 0, width(), height()});
}

void CLumivoDlg::ShowPanels(BOOL show) {
    if (!show) {
        for (int id : {IDC_FROM_LABEL, IDC_TO_LABEL, IDC_TAB_PLAYLIST, IDC_TAB_EVENT, IDC_TAB_TIME, IDC_PLAYLIST,
                       IDC_PATH_SEARCH, IDC_PATH_SEARCH2, IDC_EVENT_RESULTS, IDC_EVENT_SEARCH, IDC_TIME_SEARCH,
                       IDC_TIMELINE, IDC_ZOOM_IN, IDC_ZOOM_OUT, IDC_ZOOM_RESET, IDC_TRACKBAR, IDC_PGDN, IDC_PGUP,
                       IDC_PATH_TEXT, IDC_CALENDAR, IDC_PLAYLIST_OPEN_PATH, IDC_CAL_YEAR, IDC_CAL_MONTH})
            Control(id)->hide();
        m_dlgPlayback->hide();
        ShowEventSelectors(FALSE);
        return;
    }
    m_dlgPlayback->show();
    for (int id : {IDC_TAB_PLAYLIST, IDC_TAB_EVENT, IDC_TAB_TIME})
        Control(id)->show();
    const int mode = m_nViewMode.load();
    if (mode == VIEW_PLAYLIST) {
        m_listPlay->show();
    } else if (mode == VIEW_TIME_SEARCH) {
        for (int id : {IDC_TIME_SEARCH, IDC_TIMELINE, IDC_ZOOM_IN, IDC_ZOOM_OUT, IDC_ZOOM_RESET, IDC_TRACKBAR,
                       IDC_PATH_SEARCH, IDC_PATH_TEXT, IDC_CALENDAR, IDC_CAL_YEAR, IDC_CAL_MONTH})
            Control(id)->show();
    } else if (mode == VIEW_EVENT_SEARCH) {
        for (int id : {IDC_FROM_LABEL, IDC_TO_LABEL, IDC_EVENT_SEARCH, IDC_PATH_SEARCH2, IDC_PATH_TEXT})
            Control(id)->show();
        if (m_listEvents->GetCount() > 0)
            m_listEvents->show();
        ShowEventSelectors(TRUE);
    }
    // The recording buttons belong to the Play List panel.
    for (int id : {CPlaybackDlg::IDC_PREVIOUS_RECORDING, CPlaybackDlg::IDC_NEXT_RECORDING})
        if (CPngButton* b = m_dlgPlayback->Button(id))
            b->setVisible(mode == VIEW_PLAYLIST);
    PlaceCaptions();
}

// Capture (1005) and Print (1006) share the grab and the dialog.
void CLumivoDlg::RunSnapShot(bool capture) {
    if (IsPlayerIdle())
        return;
    CLumivo* player = m_dlgPlayback->Player();
    std::string name;
    BYTE* bmp = nullptr;
    LocalSeconds time = 0;
    if (player->GrabPicture(&name, &bmp, &time) == 0 || bmp == nullptr)
        return;
    std::unique_ptr<BYTE, std::function<void(BYTE*)>> picture(bmp, [player](BYTE* p) { player->FreeSnapshot(p); });
    CSnapShotDlg dlg(this, Notifier(), m_pServices->SnapShotServices());
    dlg.m_bCapture = capture ? TRUE : FALSE;
    dlg.SetSnapshot(bmp, 0, time, QString::fromStdString(name));
    if (m_pServices->RunSnapShot(dlg) != IDOK)
        return;
    if (!capture) {
        dlg.PrintSnapshot();
        return;
    }
    const QString title = lumivo::LoadUiString(1304);
    if (dlg.SaveJpeg()) {
        if (m_pServices->ShowMsgDlg(this, title, {lumivo::LoadUiString(1327), g_strSaveFolder},
                                    MSGDLG_OPEN_FOLDER | MSGDLG_CLOSE) == IDOK)
            m_pServices->OpenFolder(g_strSaveFolder);
    } else {
        const QString error = dlg.SaveError().isEmpty() ? lumivo::LoadUiString(1334) : dlg.SaveError();
        m_pServices->ShowMsgDlg(this, title, {error}, 0);
    }
}

void CLumivoDlg::OnCapture() {
    RunSnapShot(true);
}

void CLumivoDlg::OnPrint() {
    RunSnapShot(false);
}
