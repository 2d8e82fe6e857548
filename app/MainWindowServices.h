#pragma once
// What the main window asks of the desktop: message boxes, the folder
// browser, the clock, the screens, the capture dialog and the media
// library's start and end.
// The real set talks to Qt and the media library; tests give their own.
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "recording/TimeValues.h"

class CSnapShotDlg;
class ISnapShotServices;
class QWidget;

class IMainWindowServices {
public:
    virtual ~IMainWindowServices() = default;
    // A message box with an OK button; caption empty for the program's name.
    virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption) = 0;
    // The folder browser titled `title`: the chosen folder without a
    // closing '/', or nothing when cancelled.
    virtual std::optional<std::string> BrowseFolder(QWidget* owner, const QString& title) = 0;
    // The PC's wall-clock time now.
    virtual LocalSeconds Now() = 0;
    // The work area of the screen that shows most of the widget.
    virtual QRect WorkArea(const QWidget* widget) = 0;
    // The full rectangles of up to four screens, in the system's order.
    virtual std::vector<QRect> MonitorRects() = 0;
    // Runs the capture and print dialog modally: IDOK or IDCANCEL.
    virtual int RunSnapShot(CSnapShotDlg& dlg) = 0;
    // The dialog's folder browser and print dialog; null for Qt's own.
    virtual ISnapShotServices* SnapShotServices() = 0;
    // The program's own message box (title, lines, MSGDLG_* buttons or 0 for
    // one OK): IDOK or IDCANCEL. And the about box.
    virtual int ShowMsgDlg(QWidget* owner, const QString& title, const QStringList& lines, DWORD buttons) = 0;
    virtual void ShowAboutBox(QWidget* owner) = 0;
    // Shows a folder in the desktop's file manager.
    virtual void OpenFolder(const QString& folder) = 0;
    // The media library's counted start and end.
    virtual void MediaInitialize() = 0;
    virtual void MediaUninitialize() = 0;
};

// Qt dialogs, the system clock, QScreen and the media library.
IMainWindowServices& DesktopServices();
