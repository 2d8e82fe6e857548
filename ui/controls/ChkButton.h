#pragma once
// The small check box of a timeline row: toggles itself on a press and posts
// its new state to the parent as WM_COMMAND (wParam: control id, lParam: 0/1).
#include <QAbstractButton>
#include <QImage>

#include "platform/WinTypes.h"

class QPainter;

class CChkButton : public QAbstractButton {
    Q_OBJECT
public:
    enum : UINT { IDB_UNCHECKED = 158, IDB_CHECKED = 159 };
    static constexpr COLORREF kNormalBack = 0x868686;
    static constexpr COLORREF kHighlightBack = 0xED9208;

    explicit CChkButton(QWidget* parent = nullptr);
    ~CChkButton() override;

    // The box of the timeline's selected row.
    BOOL m_bHighlight = FALSE;

    // BM_GETCHECK / BM_SETCHECK.
    int GetCheck() const { return isChecked() ? 1 : 0; }
    void SetCheck(int check) { setChecked(check != 0); }

    // Paints the box over the whole client rectangle.
    void PaintCheck(QPainter* pDC);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_imgChecked;
    QImage m_imgUnchecked;
};
