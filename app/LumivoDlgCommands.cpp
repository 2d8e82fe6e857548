// The main window's commands of the event search, the time search and the
// picture and sound buttons. Those not built yet are marked as such and do
// nothing; the window's wiring already reaches them.
#include <QAbstractButton>
#include <QWidget>

#include "app/LumivoDlg.h"
#include "app/MainWindowServices.h"
#include "playback/PlaybackDlg.h"
#include "res/Language.h"
#include "ui/timeline/Timeline.h"
#include "ui/timeline/TrackBar.h"

// ---- event search ----

// "Event Search Result" (1064): the query of the From-To range and kind.
void CLumivoDlg::OnEventSearch() {}
// "   Today" buttons (1047, 1043).
void CLumivoDlg::OnFromToday() {}
void CLumivoDlg::OnToToday() {}
// Drop-downs of the day selectors (1035, 1040): days of the chosen month.
void CLumivoDlg::OnFromDayDropDown() {}
void CLumivoDlg::OnToDayDropDown() {}
// The place to play the selected event from.
const SdbRecord* CLumivoDlg::GetSelectEventSearchData() {
    return nullptr;
}

// ---- time search ----

// "Time Search Result" (1062): the picked day's stretches onto the timeline.
void CLumivoDlg::OnTimeSearch() {}
// Timeline zoom buttons (1021, 1022, 1023).
void CLumivoDlg::OnZoomIn() {
    m_timeline->ZoomIn();
    m_timeline->update();
}
void CLumivoDlg::OnZoomOut() {
    m_timeline->ZoomOut();
}
void CLumivoDlg::OnZoomReset() {
    m_timeline->m_nZoom = 1;
    m_timeline->ZoomOut();
    m_trackBar->SyncThumbsToTimeline();
}
// Calendar year and month selectors (1071, 1072).
void CLumivoDlg::OnCalendarSelChange() {
    SyncCalendarToSelectors();
    MarkCalendarDays();
}
// The place to play from for the timeline's position, and for a time.
const SdbRecord* CLumivoDlg::GetTimelineSearchData() {
    return nullptr;
}
const SdbRecord* CLumivoDlg::GetSelectTimeSearchData(LocalSeconds) {
    return nullptr;
}
// The playback thread's latest position, to the timeline.
void CLumivoDlg::UpdateTimelinePosition(int) {}
// Timeline back to the widest zoom, thumbs at its selection, no stretches.
void CLumivoDlg::ResetTimeline() {
    m_timeline->m_nZoom = 1;
    m_timeline->ZoomOut();
    m_trackBar->SyncThumbsToTimeline();
    m_timeline->ClearSegments();
    m_timeline->update();
}
// The timeline's questions: a recorded day picked, and the "PgDn" seek.
BOOL CLumivoDlg::CheckSearchReady() {
    return FALSE;
}
void CLumivoDlg::JumpToSegment(int, int) {}
// The timeline's click and "PgUp": play from the time.
void CLumivoDlg::OnPlayUsingTimelineSeekbar(LocalSeconds time) {
    if (m_dlgPlayback)
        m_dlgPlayback->OnPlayUsingTimelineSeekbar(time);
}
void CLumivoDlg::ShowTimelineMessage(const QString& text, const QString& caption) {
    m_pServices->ShowMessage(this, text, caption);
}

// ---- picture and sound ----

void CLumivoDlg::OnMinimize() {
    showMinimized();
}

// The Maximum button and a double click on the title band: spread over the
// work area of the window's screen, or back.
void CLumivoDlg::OnMaximize() {
    if (!m_bMaximized) {
        m_rcRestore = geometry();
        m_bMaximized = 1;
        setGeometry(m_pServices->WorkArea(this));
    } else {
        m_bMaximized = 0;
        setGeometry(m_rcRestore);
    }
}

void CLumivoDlg::OnFullScreen() {}
void CLumivoDlg::OnFitScreen() {}
void CLumivoDlg::OnCapture() {}
void CLumivoDlg::OnPrint() {}
void CLumivoDlg::OnMute() {}
void CLumivoDlg::OnDeinterlace() {}
void CLumivoDlg::OnOsd() {}
void CLumivoDlg::OnAbout() {}
// Volume slider (1014): while dragging and when let go.
void CLumivoDlg::OnVolumeMoving(int) {}
void CLumivoDlg::OnVolumeMoved(int) {}
