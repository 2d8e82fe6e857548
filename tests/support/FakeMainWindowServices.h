#pragma once
// Desktop services for main-window tests: message boxes and the folder
// browser answer from the test, the clock is fixed, the media library's
// start and end are counted.
// Header-only: it needs Qt, which the test executables link.
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindowServices.h"

namespace testsupport {

class FakeMainWindowServices : public IMainWindowServices {
public:
    struct Message {
        QString text;
        QString caption;
    };
    std::vector<Message> messages;
    std::optional<std::string> folder;  // what the browser answers
    std::vector<QString> browseTitles;
    LocalSeconds now = 0;
    QRect workArea{0, 0, 1280, 1000};
    std::vector<QRect> monitors{QRect(0, 0, 1920, 1080)};
    // The capture dialog's run: the test looks at it and answers (IDCANCEL without one).
    std::function<int(CSnapShotDlg&)> onSnapShot;
    ISnapShotServices* snapShotServices = nullptr;
    struct MsgDlg {
        QString title;
        QStringList lines;
        DWORD buttons = 0;
    };
    std::vector<MsgDlg> msgDlgs;
    int msgDlgAnswer = 2;
    int aboutCount = 0;
    std::vector<QString> openedFolders;
    int initCount = 0;
    int uninitCount = 0;
    std::function<void()> onInitialize;
    std::function<void()> onUninitialize;

    void ShowMessage(QWidget*, const QString& text, const QString& caption) override {
        messages.push_back({text, caption});
    }
    std::optional<std::string> BrowseFolder(QWidget*, const QString& title) override {
        browseTitles.push_back(title);
        return folder;
    }
    LocalSeconds Now() override { return now; }
    QRect WorkArea(const QWidget*) override { return workArea; }
    std::vector<QRect> MonitorRects() override { return monitors; }
    int RunSnapShot(CSnapShotDlg& dlg) override { return onSnapShot ? onSnapShot(dlg) : 2; }
    ISnapShotServices* SnapShotServices() override { return snapShotServices; }
    int ShowMsgDlg(QWidget*, const QString& title, const QStringList& lines, DWORD buttons) override {
        msgDlgs.push_back({title, lines, buttons});
        return msgDlgAnswer;
    }
    void ShowAboutBox(QWidget*) override { ++aboutCount; }
    void OpenFolder(const QString& folder) override { openedFolders.push_back(folder); }
    void MediaInitialize() override {
        ++initCount;
        if (onInitialize)
            onInitialize();
    }
    void MediaUninitialize() override {
        ++uninitCount;
        if (onUninitialize)
            onUninitialize();
    }
};

}  // namespace testsupport
