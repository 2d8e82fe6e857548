/*
 * Implements the play list: DrawItem paints each row through an owner-draw delegate, with every
 * row ROW_HEIGHT pixels high and as wide as the horizontal extent, and the selected row gets a
 * black frame around the select colour. m_nCurSel mirrors the current row; it is updated by the
 * currentRowChanged connection, by the left-button release and by right-click removal. After such
 * a change RedrawSelection repaints only the previous and the new current row. The previous row is
 * kept in one file-wide variable that every instance shares, so ResetLastRedrawnRow starts it
 * afresh.
 */
#include "ui/controls/BitmapListBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/controls/OwnerDrawDelegate.h"
#include "ui/controls/SkinDraw.h"
#include "ui/controls/WndMessage.h"

namespace {

// Marks that RedrawSelection has not run yet; -2 stays apart from -1, which means no row.
constexpr int kUnset = -2;
// One play list in the program: the last redrawn row is shared.
int g_nLastRedrawn = kUnset;

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kEraseColour = 0x767676;

}  // namespace

CBitmapListBox::CBitmapListBox(QWidget* parent) : QListWidget(parent), m_icon(lumivo::LoadSkinBitmap(IDB_ROW_ICON)) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, lumivo::ColorFromRef(kEraseColour));
    viewport()->setPalette(pal);
    // The draw callback turns the Selected state into DrawItem's flag, and the two size callbacks
    // give each row ROW_HEIGHT and m_nHorizontalExtent, which is 0 until SetHorizontalExtent is
    // called.
    setItemDelegate(new lumivo::OwnerDrawDelegate(
        this,
        [this](QPainter& p, const QRect& r, int row, QStyle::State state) {
            DrawItem(p, r, row, (state & QStyle::State_Selected) != 0);
        },
        [](int) { return int(ROW_HEIGHT); }, [this](int) { return m_nHorizontalExtent; }));
    // The current row follows every change of the selection, keyboard included.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        m_nCurSel = row;
        RedrawSelection();
    });
}

CBitmapListBox::~CBitmapListBox() = default;

void CBitmapListBox::AddString(const QString& text) {
    addItem(text);
}

QString CBitmapListBox::GetText(int row) const {
    const QListWidgetItem* it = item(row);
    return it != nullptr ? it->text() : QString();
}

// An index outside 0..count()-1, such as -1 or count(), clears both the current row and the
// selection, as LB_SETCURSEL does with -1.
void CBitmapListBox::SetCurSel(int row) {
    if (row < 0 || row >= count()) {
        setCurrentRow(-1);
        clearSelection();
        return;
    }
    setCurrentRow(row);
}

// Reads the selection model, not m_nCurSel or currentRow(), so a current row that is not selected
// reports -1.
int CBitmapListBox::GetCurSel() const {
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CBitmapListBox::ResetContent() {
    clear();
    m_nCurSel = -1;
}

void CBitmapListBox::SetHorizontalExtent(int extent) {
    // A negative extent is stored as 0.
    m_nHorizontalExtent = std::max(0, extent);
    // Every row has the same width: the layout measures it again.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void CBitmapListBox::SetRowColor(COLORREF colour) {
    m_crRow = colour;
    viewport()->update();
}

int CBitmapListBox::LastRedrawnRow() {
    return g_nLastRedrawn;
}

void CBitmapListBox::ResetLastRedrawnRow() {
    g_nLastRedrawn = kUnset;
}

// The first call after a start or a reset only records the row. For example, with the shared value
// at -2 and m_nCurSel 3, it stores 3 and repaints nothing; a later call with 5 repaints rows 3 and
// 5 and stores 5.
void CBitmapListBox::RedrawSelection() {
    if (g_nLastRedrawn == kUnset) {
        g_nLastRedrawn = m_nCurSel;
        return;
    }
    if (m_nCurSel == g_nLastRedrawn)
        return;
    InvalidateRow(g_nLastRedrawn);
    InvalidateRow(m_nCurSel);
    g_nLastRedrawn = m_nCurSel;
}

void CBitmapListBox::InvalidateRow(int row) {
    // item() gives null for -1 or any row past the end, so those rows are skipped.
    if (QListWidgetItem* it = item(row))
        viewport()->update(visualItemRect(it));
}

int CBitmapListBox::ItemFromPoint(const QPoint& point) const {
    if (count() == 0)
        return -1;
    const QModelIndex index = indexAt(point);
    if (index.isValid())
        return index.row();
    // With four rows, a point under the last row gives 3, a point above row 0 gives -1.
    if (point.y() < visualItemRect(item(0)).top())
        return -1;
    // Below the last row (or beside the rows): the last row.
    return count() - 1;
}

void CBitmapListBox::DrawItem(QPainter& p, const QRect& rect, int row, bool selected) const {
    const QListWidgetItem* it = item(row);
    if (it == nullptr)
        return;
    if (selected) {
        p.fillRect(rect, Qt::black);
        // Filling the whole rect black and then the rect inset by one pixel leaves a one-pixel
        // black frame.
        p.fillRect(rect.adjusted(1, 1, -1, -1), lumivo::ColorFromRef(m_crSelect));
    } else {
        p.fillRect(rect, lumivo::ColorFromRef(m_crRow));
    }
    // Text from 29 pixels in and 4 down, on one line.
    const QRect text(rect.left() + 29, rect.top() + 4, rect.width() - 29, rect.height() - 4);
    p.setFont(font());
    p.setPen(lumivo::ColorFromRef(kWhite));
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, it->text());
    // The 19x17 icon sits at (3, 2) with white as its key colour, so the text at 29 pixels clears
    // it.
    lumivo::TransparentBlt(p, QRect(rect.left() + 3, rect.top() + 2, 19, 17), m_icon, QRect(0, 0, 19, 17), kWhite);
}

void CBitmapListBox::paintEvent(QPaintEvent* event) {
    {
        QPainter p(viewport());
        // Erases the whole viewport first, so the space below the last row takes the erase colour;
        // the inner scope ends this painter before the base class paints the same viewport.
        p.fillRect(viewport()->rect(), lumivo::ColorFromRef(kEraseColour));
    }
    QListWidget::paintEvent(event);
}

void CBitmapListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The row is taken before the base class handles the release, so a release below the last
        // row still makes the last row current.
        const int row = ItemFromPoint(event->position().toPoint());
        QListWidget::mouseReleaseEvent(event);
        if (row >= 0 && currentRow() != row)
            setCurrentRow(row);
        // A release above the rows sets m_nCurSel to -1 and leaves the list's current row
        // unchanged.
        m_nCurSel = row;
        RedrawSelection();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void CBitmapListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The right press never reaches the base class, so it removes the row held in m_nCurSel
        // without selecting another first.
        RemoveCurrentRow();
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void CBitmapListBox::RemoveCurrentRow() {
    // Only a row that exists is removed.
    if (m_nCurSel < 0 || m_nCurSel >= count())
        return;
    // takeItem hands the item to the caller, hence the delete.
    delete takeItem(m_nCurSel);
    if (count() > 0) {
        // After a removal row 0 becomes current; for example, removing row 4 of 6 leaves row 0
        // current.
        setCurrentRow(0);
        m_nCurSel = 0;
    } else {
        setCurrentRow(-1);
        clearSelection();
        m_nCurSel = -1;
    }
    RedrawSelection();
    // Posted after the repaint, with wParam and lParam both 0.
    lumivo::PostWndMessage(window(), WM_PLAYLIST_ITEM_REMOVED, 0, 0);
}
