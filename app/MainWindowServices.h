#pragma once
// What the main window asks of the desktop: message boxes, the folder
// browser, the clock, the screens and the media library's start and end.
// The real set talks to Qt and the media library; tests give their own.
#include <QRect>
#include <QString>
#include <optional>
#include <string>

#include "recording/TimeValues.h"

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
    // The media library's counted start and end.
    virtual void MediaInitialize() = 0;
    virtual void MediaUninitialize() = 0;
};

// Qt dialogs, the system clock, QScreen and the media library.
IMainWindowServices& DesktopServices();
