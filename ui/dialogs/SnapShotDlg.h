#pragma once
// The capture and print dialog: a preview of the current picture, the text
// lines to put on it (first text line, date and time, a description) and,
// for a capture, the folder. The caller then saves the picture as a JPEG file
// (SaveJpeg) or prints it (PrintSnapshot).
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>
#include <memory>

#include "platform/WinTypes.h"
#include "recording/TimeValues.h"
#include "ui/dialogs/DialogFace.h"

class CPopupButton;
class CSimpleButton;
class IMessageNotifier;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;

// The capture folder for the rest of the run; empty until the first capture
// dialog sets it.
extern QString g_strSaveFolder;

// The modal pieces of the dialog that tests replace: the folder browser and
// the print dialog.
class ISnapShotServices {
public:
    virtual ~ISnapShotServices() = default;
    // The folder the user picked, or an empty string when cancelled.
    virtual QString PickFolder(QWidget* owner, const QString& title, const QString& preselect) = 0;
    // A printer set up by the user, or null when cancelled; owned by the services.
    virtual QPrinter* ChoosePrinter(QWidget* owner) = 0;
};

class CSnapShotDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 1222 };
    enum {
        IDC_CLOSE_BOX = 1056,
        IDC_SHOW_NAME = 1057,
        IDC_SHOW_TIME = 1058,
        IDC_SHOW_DESC = 1059,
        IDC_DESCRIPTION = 1060,
        IDC_PATH = 1061,
        IDC_BROWSE = 1062,
    };
    enum { DESC_LIMIT = 100, TITLE_BAND = 36 };

    // notifier and services: null for the program's own message box, folder
    // browser and print dialog.
    explicit CSnapShotDlg(QWidget* pParent, IMessageNotifier* notifier = nullptr,
                          ISnapShotServices* services = nullptr);
    ~CSnapShotDlg() override;

    // The snapshot image (a 24-bit BMP file in memory, `size` bytes; 0 when
    // the size is only known from its header), its time and first text line.
    // An image that is not a sound 24-bit BMP leaves the dialog without a picture.
    bool SetSnapshot(const BYTE* image, size_t size, LocalSeconds time, const QString& name);
    BOOL m_bCapture = FALSE;

    // Skins, texts, places (OnInitDialog); DoModal calls it.
    void OnInitDialog();
    int DoModal();
    // Takes the choices; a capture into a folder that refuses writing keeps the
    // dialog open after telling the user.
    void OnOK();

    // Writes the picture with the chosen lines as a JPEG file into
    // g_strSaveFolder; FALSE with SaveError() set when it could not.
    BOOL SaveJpeg();
    // Prints the picture with the chosen lines; FALSE when cancelled or failed.
    BOOL PrintSnapshot();
    // A real write test of g_strSaveFolder for the effective user.
    static BOOL IsFolderWritable();

    // The file the last SaveJpeg wrote, and why the last one failed.
    const QString& SavedPath() const { return m_strSaved; }
    const QString& SaveError() const { return m_strError; }
    // The picture with the chosen lines, as SaveJpeg writes it.
    QImage ComposeCapture() const;
    // Text height of a capture of that picture height.
    static int CaptureTextHeight(int pictureHeight);
    // The file name part of a capture: name and time, unsafe characters replaced.
    QString CaptureBaseName() const;
    // Where a picture of that size goes on a page of that size.
    static QRect PrintPlacement(QSize picture, QSize page);
    // The default capture folder: Pictures (home without one) + "/Lumivo".
    static QString DefaultSaveFolder();

    // Choices, taken at OK.
    QString m_strDesc;
    BOOL m_bShowName = FALSE;
    BOOL m_bShowTime = FALSE;
    BOOL m_bShowDesc = FALSE;
    QString m_strPath;

    const QImage& Picture() const { return m_picture; }
    CSimpleButton* CheckButton(int id) const;
    bool IsChecked(int id) const;
    QPlainTextEdit* DescriptionEdit() const { return m_editDesc; }
    QLineEdit* PathEdit() const { return m_editPath; }
    CSimpleButton* BrowseButton() const { return m_btnBrowse; }
    CPopupButton* OkButton() const { return m_btnOk; }
    CPopupButton* CancelButton() const { return m_btnCancel; }
    CSimpleButton* CloseButton() const { return m_btnClose; }
    QImage RenderFace() const;

    // Command 1062: the folder browser.
    void OnBrowse();
    // Commands 1057 to 1059.
    void OnCheck(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawFace(QPainter& p) const;
    void DrawCaptureLines(QImage& image) const;
    QString TimeText() const;

    QWidget* m_pParent;
    IMessageNotifier* m_pNotifier;
    ISnapShotServices* m_pServices;
    std::unique_ptr<IMessageNotifier> m_ownNotifier;
    std::unique_ptr<ISnapShotServices> m_ownServices;
    QImage m_picture;
    LocalSeconds m_tTime = 0;
    QString m_strName;
    QFont m_fontBold;
    QFont m_fontNormal;
    CSimpleButton* m_btnClose;
    CSimpleButton* m_btnCheck[3];
    bool m_bCheck[3] = {false, false, false};
    CSimpleButton* m_btnBrowse;
    QPlainTextEdit* m_editDesc;
    QLineEdit* m_editPath;
    CPopupButton* m_btnOk;
    CPopupButton* m_btnCancel;
    QString m_strSaved;
    QString m_strError;
    lumivo::CaptionDrag m_drag{TITLE_BAND};
};
