/*
 * Carries out the main window's desktop requests with Qt dialogs, QScreen, the system clock and
 * the media library's global start and end functions. One hidden implementation holds no state, so
 * each call stands alone. DesktopServices hands out a single shared instance of it.
 */
#include "app/MainWindowServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <ctime>

#include "media/Media.h"
#include "ui/dialogs/MsgDlg.h"
#include "ui/dialogs/SnapShotDlg.h"

namespace {

class DesktopServicesImpl final : public IMainWindowServices {
public:
    void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override {
        QMessageBox box(owner);
        box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
        box.setText(text);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }
    std::optional<std::string> BrowseFolder(QWidget* owner, const QString& title) override {
        const QString dir = QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
        // An empty path from the dialog means it was cancelled.
        if (dir.isEmpty())
            return std::nullopt;
        std::string path = dir.toUtf8().toStdString();
        // Trailing slashes are dropped, but a lone "/" is kept so the root folder stays a valid
        // path.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }
    // std::time gives UTC seconds; the window works in local seconds.
    LocalSeconds Now() override { return UtcToLocalSeconds(static_cast<int64_t>(std::time(nullptr))); }
    QRect WorkArea(const QWidget* widget) override {
        // Falls back from the widget's screen to the primary screen, and then to a fixed 1024x768
        // area when there is no screen at all.
        QScreen* screen = widget ? widget->screen() : nullptr;
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    std::vector<QRect> MonitorRects() override {
        std::vector<QRect> rects;
        for (QScreen* screen : QGuiApplication::screens()) {
            // Stops at four rectangles, whatever the number of screens.
            if (rects.size() == 4)
                break;
            rects.push_back(screen->geometry());
        }
        return rects;
    }
    int RunSnapShot(CSnapShotDlg& dlg) override { return dlg.DoModal(); }
    ISnapShotServices* SnapShotServices() override { return nullptr; }
    int ShowMsgDlg(QWidget* owner, const QString& title, const QStringList& lines, DWORD buttons) override {
        return CMsgDlgNotifier(owner).ShowMsgDlg(title, lines, buttons);
    }
    void ShowAboutBox(QWidget* owner) override { CMsgDlgNotifier(owner).ShowAboutBox(); }
    void OpenFolder(const QString& folder) override { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }
    void MediaInitialize() override { ::MediaInitialize(); }
    void MediaUninitialize() override { ::MediaUninitialize(); }
};

}  // namespace

IMainWindowServices& DesktopServices() {
    // A function-local static: built on the first call, and the same object is returned after
    // that.
    static DesktopServicesImpl services;
    return services;
}
