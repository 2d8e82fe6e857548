#pragma once
// The drop-down selector of the main window: a face of three bitmaps (left
// edge, stretched middle, arrow part) with the selected text in white, and a
// drop-down list of dark rows, a blue row under the pointer and a frame of
// four bitmap strips.
#include <QComboBox>
#include <QListView>

#include "platform/WinTypes.h"

// The drop-down list of a CBitComboBox.
class CBitListBox : public QListView {
    Q_OBJECT
public:
    explicit CBitListBox(QWidget* parent = nullptr) : QListView(parent) {}
};

class CBitComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CBitComboBox(QWidget* parent = nullptr);
    ~CBitComboBox() override;

    // CB_ADDSTRING, CB_SETCURSEL, CB_GETCURSEL, CB_GETCOUNT, CB_GETLBTEXT, CB_RESETCONTENT.
    int AddString(const QString& text);
    void SetCurSel(int index) { setCurrentIndex(index); }
    int GetCurSel() const { return currentIndex(); }
    int GetCount() const { return count(); }
    QString GetLBText(int index) const { return itemText(index); }
    void ResetContent() { clear(); }

    // Skin bitmaps (0 = none) and colours (COLORREF), set by the owner.
    UINT m_nFaceLeft = 0;
    UINT m_nFaceArrow = 0;
    UINT m_nFaceMiddle = 0;
    UINT m_nListLeft = 0;
    UINT m_nListRight = 0;
    UINT m_nListTop = 0;
    UINT m_nListBottom = 0;
    COLORREF m_crFaceFocus = 0x5C5C5C;
    COLORREF m_crTextFocus = 0xFFFFFF;
    COLORREF m_crFace = 0x5C5C5C;
    COLORREF m_crText = 0xFFFFFF;
    // The skin the main window gives every selector: wide ones get the up
    // and down arrows (210), narrow ones the down arrow (208).
    void SetDefaultSkin(bool wideArrow);

    // The drop-down list once it was first shown, else null.
    CBitListBox* DropDownList() const { return m_bListKnown ? m_pList : nullptr; }
    // The indent of every selector's text (shared by all).
    static int TextIndent();

    // The face as the combo draws it.
    QImage RenderFace() const;
    // The list's picture (frame strips and rows) as the combo draws it; a null
    // image before the list was first shown.
    QImage RenderList() const;
    // Draws one row of the drop-down list.
    void DrawItem(QPainter& p, const QRect& rect, int index, bool focus) const;

    void showPopup() override;

signals:
    // CBN_DROPDOWN: sent before the list shows, so the owner can refill it.
    void DropDown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void DrawFace(QPainter& p) const;
    void DrawListFrame(QPainter& p, const QRect& client) const;
    void DrawStrip(QPainter& p, UINT id, const QRect& client, int side) const;

    CBitListBox* m_pList;
    bool m_bListKnown = false;
};
