#pragma once
// What the playback panel asks of the main window that embeds it, and the
// message boxes it shows. The main window implements the host; tests use fakes.
#include <QString>
#include <QStringList>
#include <atomic>
#include <string>

#include "platform/WinTypes.h"
#include "recording/TimeValues.h"

struct SdbRecord;

namespace lumivo {
class IVideoArea;
}

class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;

    // The open panel (VIEW_PLAYLIST, VIEW_EVENT_SEARCH, VIEW_TIME_SEARCH).
    // Read by the GUI thread and, without a lock, by the playback thread.
    virtual const std::atomic<int>& ViewMode() const = 0;

    // --- GUI thread only ---

    // The play list: selected row (-1 for none), rows, a row's text (a
    // recording path), and selecting a row (which redraws the selection).
    virtual int GetPlayListSelection() const = 0;
    virtual int GetPlayListCount() const = 0;
    virtual std::string GetPlayListText(int row) const = 0;
    virtual void SelectPlayListRow(int row) = 0;

    // The video area: the window pictures are drawn into, and the same area
    // as the engine moves it. Both live as long as the main window.
    virtual HWND GetVideoWindow() = 0;
    virtual lumivo::IVideoArea* GetVideoArea() = 0;
    // Black background, moved to 299, 105 and 720 x 576.
    virtual void ResetVideoWindow() = 0;
    // The main window's client rectangle.
    virtual RECT GetMainClientRect() const = 0;

    // Places to play from (null when there is none): the first time spot of
    // the selected event, of the recorded stretch nearest the timeline's
    // position, and of the latest stretch starting not after a time. The
    // records stay valid while the program runs.
    virtual const SdbRecord* GetSelectEventSearchData() = 0;
    virtual const SdbRecord* GetTimelineSearchData() = 0;
    virtual const SdbRecord* GetSelectTimeSearchData(LocalSeconds time) = 0;
    // The scanned recording whose file name is the number followed by
    // ".dat" (it becomes the current file), or an empty string.
    virtual std::string FindRecordingFile(int fileNumber) = 0;

    // Moves the timeline's play position (Time Search panel only). The panel
    // calls it on the GUI thread with the latest position the playback thread
    // reported.
    virtual void UpdateTimelinePosition(int time) = 0;

    // --- playback thread, while it holds the panel's lock ---
    // These must not wait for the GUI thread: a message they raise (1360
    // when the index database holds no stretch) is posted, not shown in place.

    // The scanned recording before / after the current one, or -1 at either
    // end of the list.
    virtual int GetPrevFileIndex() = 0;
    virtual int GetNextFileIndex() = 0;
    // The scanned recording's path at the index, which becomes the current
    // file; an empty string for an index outside the list.
    virtual std::string GetFilePath(int index) = 0;
};

// The message boxes of the playback panel; called on the GUI thread only.
class IMessageNotifier {
public:
    virtual ~IMessageNotifier() = default;
    // A text with a caption (1369 "Success" or 1370 "Error").
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;
    // A text in the plain message box captioned with the program's name.
    virtual void ShowAppMessage(const QString& text) = 0;
    // The program's own message box (ui/dialogs/MsgDlg.h): a title, text
    // lines and a button set (MSGDLG_OPEN_FOLDER, MSGDLG_CLOSE, MB_YESNO or 0
    // for a single OK). Returns IDOK (1) or IDCANCEL (2).
    virtual int ShowMsgDlg(const QString& title, const QStringList& lines, DWORD buttons) {
        (void)title, (void)lines, (void)buttons;
        return 2;
    }
    // The about box, run modally.
    virtual void ShowAboutBox() {}
};
