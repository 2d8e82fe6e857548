#pragma once
// The play list: one row per recording with a camera icon; the selected row
// is filled blue in a black frame. A right click removes the current row and
// posts WM_PLAYLIST_ITEM_REMOVED (0, 0) to the top-level window.
#include <QImage>
#include <QListWidget>

#include "platform/WinTypes.h"

class CBitmapListBox : public QListWidget {
    Q_OBJECT
public:
    enum : UINT { IDB_ROW_ICON = 201 };
    enum { ROW_HEIGHT = 20 };

    explicit CBitmapListBox(QWidget* parent = nullptr);
    ~CBitmapListBox() override;

    // Appends a row holding the text.
    void AddString(const QString& text);
    // Repaints the rows of the last and the new current row.
    void RedrawSelection();
    // LB_GETCOUNT, the row's text, LB_SETCURSEL / LB_GETCURSEL, LB_RESETCONTENT.
    int GetCount() const { return count(); }
    QString GetText(int row) const;
    void SetCurSel(int row);
    int GetCurSel() const;
    void ResetContent();
    // The row at a point of the viewport as a list box reports it: the last
    // row below all rows, -1 above them or when empty.
    int ItemFromPoint(const QPoint& point) const;

    // The current row, -1 for none.
    int m_nCurSel = -1;
    // Fill of the selected row and of the others (COLORREF).
    COLORREF m_crSelect = 0xFF9900;
    COLORREF m_crRow = 0x767676;
    void SetRowColor(COLORREF colour);
    // LB_SETHORIZONTALEXTENT / LB_GETHORIZONTALEXTENT: the width the rows
    // scroll over when it is more than the list's own.
    void SetHorizontalExtent(int extent);
    int GetHorizontalExtent() const { return m_nHorizontalExtent; }

    // Draws one row into the painter (the list's DrawItem).
    void DrawItem(QPainter& p, const QRect& rect, int row, bool selected) const;
    // The row that RedrawSelection last treated as current (-2 before the first call).
    static int LastRedrawnRow();
    // Forget the shared last-redrawn row (a fresh start).
    static void ResetLastRedrawnRow();

protected:
    // Repaints one row (with erasing).
    virtual void InvalidateRow(int row);
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void RemoveCurrentRow();
    QImage m_icon;
    int m_nHorizontalExtent = 0;
};
