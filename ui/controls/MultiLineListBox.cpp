#include "ui/controls/MultiLineListBox.h"

#include <QAbstractListModel>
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

const int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

// The rows as plain records; the view asks for them by index.
class CMultiLineListBox::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const Item* item = At(index.row());
        if (item == nullptr || index.column() != 0)
            return {};
        // The first text for keyboard search and accessibility.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return item->text1;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    const Item* At(int row) const {
        return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
    }

    int Append(Item item) {
        const int row = static_cast<int>(m_rows.size());
        beginInsertRows(QModelIndex(), row, row);
        m_rows.push_back(std::move(item));
        endInsertRows();
        return row;
    }

    void Replace(std::vector<Item> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    void SetHeight(int row, int height) {
        if (At(row) == nullptr)
            return;
        m_rows[size_t(row)].height = height;
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {Qt::SizeHintRole});
    }

private:
    std::vector<Item> m_rows;
};

CMultiLineListBox::CMultiLineListBox(QWidget* parent)
    : QListView(parent),
      m_model(new Model(this)),
      m_icon(lumivo::LoadSkinBitmap(IDB_ICON)),
      m_iconSelected(lumivo::LoadSkinBitmap(IDB_ICON_SELECTED)) {
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit RowDoubleClicked(index.row());
    });
}

CMultiLineListBox::~CMultiLineListBox() = default;

int CMultiLineListBox::AddItem(const QString& text1, const QString& text2, COLORREF textColour, COLORREF backColour,
                               int record, int height) {
    Item item;
    item.text1 = text1;
    item.text2 = text2;
    item.textColour = textColour;
    item.backColour = backColour;
    item.record = record;
    item.height = std::max(0, height);
    return m_model->Append(std::move(item));
}

void CMultiLineListBox::SetItems(std::vector<Item> items) {
    for (Item& item : items)
        item.height = std::max(0, item.height);
    m_model->Replace(std::move(items));
}

const CMultiLineListBox::Item* CMultiLineListBox::GetItem(int row) const {
    return m_model->At(row);
}

void CMultiLineListBox::SetItemHeight(int row, int height) {
    if (m_model->At(row) == nullptr)
        return;
    m_model->SetHeight(row, std::max(0, height));
    scheduleDelayedItemsLayout();  // the rows below move
}

int CMultiLineListBox::GetItemHeight(int row) const {
    const Item* item = m_model->At(row);
    if (item == nullptr)
        return 0;
    return item->height > 0 ? item->height : MeasureItem(row);
}

int CMultiLineListBox::GetCount() const {
    return m_model->rowCount();
}

int CMultiLineListBox::GetCurSel() const {
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CMultiLineListBox::SetCurSel(int row) {
    if (m_model->At(row) == nullptr) {
        setCurrentIndex(QModelIndex());
        clearSelection();
        return;
    }
    setCurrentIndex(m_model->index(row));
}

void CMultiLineListBox::ResetContent() {
    m_model->Replace({});
}

QRect CMultiLineListBox::GetItemRect(int row) const {
    return m_model->At(row) != nullptr ? visualRect(m_model->index(row)) : QRect();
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
