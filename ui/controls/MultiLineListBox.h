#pragma once
// The event-search result list: items of two texts (the first wrapped, the
// second 26 pixels lower) with their own colours and an event icon. Each item
// keeps the index of the database record it shows.
#include <QImage>
#include <QListWidget>

#include "platform/WinTypes.h"

class CMultiLineListBox : public QListWidget {
    Q_OBJECT
public:
    enum : UINT { IDB_ICON = 217, IDB_ICON_SELECTED = 218 };

    struct Item {
        QString text1;
        QString text2;
        COLORREF textColour = 0;
        COLORREF backColour = 0xFFFFFF;
        int record = -1;  // index of the database record, -1 when none
    };

    explicit CMultiLineListBox(QWidget* parent = nullptr);
    ~CMultiLineListBox() override;

    // Appends an item; returns its row. A height above 0 is the row's height
    // from the start (as SetItemHeight would make it), without a relayout.
    int AddItem(const QString& text1, const QString& text2, COLORREF textColour, COLORREF backColour,
                int record = -1, int height = 0);
    // The item of a row, null for none.
    const Item* GetItem(int row) const;
    // LB_SETITEMHEIGHT / LB_GETITEMHEIGHT, LB_GETCOUNT, LB_GETCURSEL / SETCURSEL, LB_RESETCONTENT.
    void SetItemHeight(int row, int height);
    int GetItemHeight(int row) const;
    int GetCount() const { return count(); }
    int GetCurSel() const;
    void SetCurSel(int row);
    void ResetContent();

    // The height the first text needs wrapped into a row of the list's width.
    int MeasureItem(int row) const;
    // Draws one item into the painter.
    void DrawItem(QPainter& p, const QRect& rect, int row, bool selected) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_icon;
    QImage m_iconSelected;
};
