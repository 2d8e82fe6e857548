#pragma once
// The about box: a borderless white box with the product's title, version and
// maker, dragged by its title band, closed by OK or the close box.
#include <QDialog>
#include <QFont>
#include <QPoint>

#include "ui/dialogs/DialogFace.h"

class CPopupButton;
class CSimpleButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 1217 };
    enum { IDC_OK = 1, IDC_CLOSE_BOX = 1056 };
    enum { WIDTH = 400, HEIGHT = 183, TITLE_BAND = 36 };

    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // Skins, places and sizes the box (OnInitDialog); exec() calls it.
    void OnInitDialog();
    int Result() const { return m_nResult; }

    CPopupButton* OkButton() const { return m_btnOk; }
    CSimpleButton* CloseButton() const { return m_btnClose; }

    // The texts the box paints: title, version line, maker's line.
    static QString TitleText();
    static QString VersionText();
    static QString MakerText();

    QImage RenderFace() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void DrawFace(QPainter& p) const;

    CPopupButton* m_btnOk;
    CSimpleButton* m_btnClose;
    QFont m_fontTitle;
    QFont m_fontText;
    lumivo::CaptionDrag m_drag{TITLE_BAND};
    int m_nResult = 0;
    bool m_bInitialised = false;
};
