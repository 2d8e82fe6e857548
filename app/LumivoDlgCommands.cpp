// The main window's picture and sound commands. Those not built yet do
// nothing; the window's wiring already reaches them. The event and time
// searches are in LumivoDlgSearch.cpp.
#include <QAbstractButton>
#include <QWidget>

#include "app/LumivoDlg.h"
#include "app/MainWindowServices.h"
#include "playback/PlaybackDlg.h"
#include "res/Language.h"
#include "ui/timeline/Timeline.h"
#include "ui/timeline/TrackBar.h"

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
