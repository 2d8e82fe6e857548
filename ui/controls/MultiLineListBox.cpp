#include "ui/controls/MultiLineListBox.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/controls/OwnerDrawDelegate.h"
#include "ui/controls/SkinDraw.h"

namespace {

constexpr COLORREF kSelectedFill = 0xFF9900;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kSecondText = 0xCC9966;
constexpr int kTextLeft = 25;
constexpr int kTextTop = 3;
constexpr int kSecondLine = 26;

// A row and the record it shows.
class ResultItem : public QListWidgetItem {
public:
    explicit ResultItem(CMultiLineListBox::Item rec) : QListWidgetItem(rec.text1), record(std::move(rec)) {}
    CMultiLineListBox::Item record;
    int height = 0;  // set by the owner; 0 measures the first text
};

const int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

CMultiLineListBox::CMultiLineListBox(QWidget* parent)
    : QListWidget(parent),
      m_icon(lumivo::LoadSkinBitmap(IDB_ICON)),
      m_iconSelected(lumivo::LoadSkinBitmap(IDB_ICON_SELECTED)) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The window's control brush behind the items.
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, lumivo::ColorFromRef(0x535353));
    viewport()->setPalette(pal);
    setItemDelegate(new lumivo::OwnerDrawDelegate(
        this,
        [this](QPainter& p, const QRect& r, int row, QStyle::State state) {
            DrawItem(p, r, row, (state & QStyle::State_Selected) != 0);
        },
        [this](int row) { return GetItemHeight(row); }));
}

CMultiLineListBox::~CMultiLineListBox() = default;

int CMultiLineListBox::AddItem(const QString& text1, const QString& text2, COLORREF textColour, COLORREF backColour,
                               int record, int height) {
    Item rec;
    rec.text1 = text1;
    rec.text2 = text2;
    rec.textColour = textColour;
    rec.backColour = backColour;
    rec.record = record;
    auto* item = new ResultItem(std::move(rec));
    item->height = std::max(0, height);
    addItem(item);
    return count() - 1;
}

const CMultiLineListBox::Item* CMultiLineListBox::GetItem(int row) const {
    const auto* it = static_cast<const ResultItem*>(item(row));
    return it != nullptr ? &it->record : nullptr;
}

void CMultiLineListBox::SetItemHeight(int row, int height) {
    auto* it = static_cast<ResultItem*>(item(row));
    if (it == nullptr)
        return;
    it->height = std::max(0, height);
    it->setSizeHint(QSize(-1, it->height));  // makes the view lay the rows out again
}

int CMultiLineListBox::GetItemHeight(int row) const {
    const auto* it = static_cast<const ResultItem*>(item(row));
    if (it == nullptr)
        return 0;
    return it->height > 0 ? it->height : MeasureItem(row);
}

int CMultiLineListBox::GetCurSel() const {
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CMultiLineListBox::SetCurSel(int row) {
    if (row < 0 || row >= count()) {
        setCurrentRow(-1);
        clearSelection();
        return;
    }
    setCurrentRow(row);
}

void CMultiLineListBox::ResetContent() {
    clear();
}

int CMultiLineListBox::MeasureItem(int row) const {
    const Item* rec = GetItem(row);
    if (rec == nullptr)
        return 0;
    const int width = std::max(1, viewport()->width());
    const QRect need = QFontMetrics(font()).boundingRect(QRect(0, 0, width, 100000), kWrap, rec->text1);
    return std::max(1, need.height());
}

void CMultiLineListBox::DrawItem(QPainter& p, const QRect& rect, int row, bool selected) const {
    const Item* rec = GetItem(row);
    if (rec == nullptr)
        return;
    p.fillRect(rect, lumivo::ColorFromRef(selected ? kSelectedFill : rec->backColour));
    p.setFont(font());
    const QRect first = rect.adjusted(kTextLeft, kTextTop, 0, 0);
    p.setPen(lumivo::ColorFromRef(selected ? kWhite : rec->textColour));
    p.drawText(first, kWrap, rec->text1);
    const QRect second = first.adjusted(0, kSecondLine, 0, 0);
    p.setPen(lumivo::ColorFromRef(selected ? 0 : kSecondText));
    p.drawText(second, kWrap, rec->text2);
    const QImage& icon = selected ? m_iconSelected : m_icon;
    lumivo::TransparentBlt(p, QRect(3, rect.top() + 8, 13, 15), icon, QRect(0, 0, 13, 15), kWhite);
}

void CMultiLineListBox::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
}
