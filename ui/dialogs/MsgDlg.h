#pragma once
// The program's own message box: a borderless white box with a grey title
// band, text lines and a set of skinned buttons; its modal run gives IDOK or
// IDCANCEL. Shown through a message notifier (CMsgDlgNotifier) so that tests
// replace it.
#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>

#include "platform/WinTypes.h"
#include "playback/MainWindowHost.h"

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
#ifndef MB_OK
#define MB_OK 0x00000000u
#define MB_YESNO 0x00000004u
#endif
#define MSGDLG_OPEN_FOLDER 0x10000000u
#define MSGDLG_CLOSE 0x20000000u

class CPopupButton;
class CSimpleButton;

class CMsgDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 1104 };
    enum { IDC_OPEN_FOLDER = 1, IDC_NO_CLOSE = 2, IDC_OK_YES = 1063, IDC_CLOSE_BOX = 1056 };
    enum { WIDTH = 580, HEIGHT = 183 };

    // The box is centred on the parent's client area; a parent is required.
    explicit CMsgDlg(QWidget* pParent);
    ~CMsgDlg() override;

    QString m_strTitle;
    QStringList m_arrLines;
    DWORD m_dwButtons = 0;

    // Lays the box out for m_dwButtons (OnInitDialog); DoModal calls it.
    void OnInitDialog();
    // Runs the box modally: IDOK or IDCANCEL.
    int DoModal();
    // The result of the last command (IDOK / IDCANCEL), 0 before one.
    int Result() const { return m_nResult; }

    // The buttons by control id (1, 2, 1063) and the close box (1056).
    CPopupButton* Button(int id) const;
    CSimpleButton* CloseButton() const { return m_btnClose; }

    // The face as the box paints it.
    QImage RenderFace() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnCommand(int id);
    void DrawFace(QPainter& p) const;

    QWidget* m_pParent;
    CPopupButton* m_btn1;
    CPopupButton* m_btn2;
    CPopupButton* m_btn1063;
    CSimpleButton* m_btnClose;
    QFont m_fontTitle;
    QFont m_fontText;
    int m_nResult = 0;
};

// The program's message boxes through CMsgDlg and the about box, run modally.
class CMsgDlgNotifier : public IMessageNotifier {
public:
    explicit CMsgDlgNotifier(QWidget* parent) : m_parent(parent) {}
    void ShowMessage(const QString& text, const QString& caption) override;
    void ShowAppMessage(const QString& text) override;
    int ShowMsgDlg(const QString& title, const QStringList& lines, DWORD buttons) override;
    void ShowAboutBox() override;

private:
    QWidget* m_parent;
};
