#pragma once
// The event-search result list: items of two texts (the first wrapped, the
// second 26 pixels lower) with their own colours and an event icon. Each item
// keeps the index of the database record it shows.
//
// The rows are plain records in a model of the list's own, with no Qt object
// per row: a search of a month can give 100,000 rows. Such a list can also
// take its rows from a source that makes each item only when it is drawn or
// asked for, so that filling it costs one model reset and no text at all.
// A list of many rows of one height also wants setUniformItemSizes(true), so
// that the view measures its first row only.
#include <QImage>
#include <QListView>
#include <memory>
#include <vector>

#include "platform/WinTypes.h"

class CMultiLineListBox : public QListView {
    Q_OBJECT
public:
    enum : UINT { IDB_ICON = 217, IDB_ICON_SELECTED = 218 };

    struct Item {
        QString text1;
        QString text2;
        COLORREF textColour = 0;
        COLORREF backColour = 0xFFFFFF;
        int record = -1;  // index of the database record, -1 when none
        int height = 0;   // the row's height; 0 measures the first text
    };

    // Rows made on demand. The source must not change while a list shows it.
    class ItemSource {
    public:
        virtual ~ItemSource() = default;
        virtual int Count() const = 0;
        virtual void MakeItem(int row, Item& item) const = 0;
    };

    explicit CMultiLineListBox(QWidget* parent = nullptr);
    ~CMultiLineListBox() override;

    // Appends an item; returns its row. A height above 0 is the row's height
    // from the start (as SetItemHeight would make it).
    int AddItem(const QString& text1, const QString& text2, COLORREF textColour, COLORREF backColour,
                int record = -1, int height = 0);
    // Replaces every row by the given items in one step; the selection is
    // cleared and the list scrolled to its top.
    void SetItems(std::vector<Item> items);
    // The same with the source's rows (null: no rows). Items added later
    // follow them.
    void SetSource(std::shared_ptr<const ItemSource> source);
    // The item of a row, null for none. Valid until the rows change.
    const Item* GetItem(int row) const;
    // LB_SETITEMHEIGHT / LB_GETITEMHEIGHT, LB_GETCOUNT, LB_GETCURSEL / SETCURSEL,
    // LB_RESETCONTENT, LB_GETITEMRECT (viewport coordinates; empty for no row).
    void SetItemHeight(int row, int height);
    int GetItemHeight(int row) const;
    int GetCount() const;
    int GetCurSel() const;
    void SetCurSel(int row);
    void ResetContent();
    QRect GetItemRect(int row) const;

    // The height the first text needs wrapped into a row of the list's width.
    int MeasureItem(int row) const;
    // Draws one item into the painter.
    void DrawItem(QPainter& p, const QRect& rect, int row, bool selected) const;

signals:
    // A double click on a row (none on the empty space below the rows).
    void RowDoubleClicked(int row);

private:
    class Model;
    Model* m_model;
    QImage m_icon;
    QImage m_iconSelected;
};
