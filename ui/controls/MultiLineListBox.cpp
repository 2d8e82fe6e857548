/*
 * Shows two-text rows in a QListView backed by a private flat model. The model holds the rows of
 * an optional ItemSource first and then the appended Item records. An owner-draw delegate calls
 * back into DrawItem and GetItemHeight. A row's height is its stored value when above 0, otherwise
 * the wrapped height of its first text. At caches the source rows it builds, so its pointers stay
 * valid, while Look builds throwaway copies for reads that sweep every row. Each replacement is
 * one model reset that also empties that cache.
 */
#include "ui/controls/MultiLineListBox.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QPainter>
#include <unordered_map>

#include "ui/controls/OwnerDrawDelegate.h"
#include "ui/controls/SkinDraw.h"

namespace {

constexpr COLORREF kSelectedFill = 0xFF9900;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kSecondText = 0xCC9966;
constexpr int kTextLeft = 25;
constexpr int kTextTop = 3;
constexpr int kSecondLine = 26;

// Drawing and measuring use the same flags, so the measured height matches the drawn wrap.
const int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

// The rows as plain records, the source's first; the view asks for them by
// index. A source row is made when first asked for and kept, so that the
// item handed out stays valid until the rows change.
class CMultiLineListBox::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A valid parent would mean a child level, which this flat list never has.
        return parent.isValid() ? 0 : m_sourceRows + static_cast<int>(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Only column 0 answers, and only display and accessible text; every other role gets an
        // empty value.
        if (index.column() != 0 || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        // The first text, for keyboard search and accessibility.
        return Look(index.row(), [](const Item* item) { return item ? QVariant(item->text1) : QVariant(); });
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    const Item* At(int row) const {
        if (row < 0)
            return nullptr;
        // A source row is built once and kept in m_made until the next Replace. With 5 source
        // rows, row 7 reads m_rows[2].
        if (row < m_sourceRows) {
            auto it = m_made.find(row);
            if (it == m_made.end())
                it = m_made.emplace(row, Make(row)).first;
            return &it->second;
        }
        const size_t i = size_t(row - m_sourceRows);
        return i < m_rows.size() ? &m_rows[i] : nullptr;
    }

    // A row's height.
    int Height(int row) const {
        return Look(row, [](const Item* item) { return item ? item->height : 0; });
    }

    int Append(Item item) {
        const int row = rowCount();
        beginInsertRows(QModelIndex(), row, row);
        m_rows.push_back(std::move(item));
        endInsertRows();
        return row;
    }

    // Source and rows are swapped inside one reset, so the view drops its selection and layout
    // together; a negative source count counts as 0.
    void Replace(std::shared_ptr<const ItemSource> source, std::vector<Item> rows) {
        beginResetModel();
        m_source = std::move(source);
        m_sourceRows = m_source ? std::max(0, m_source->Count()) : 0;
        m_made.clear();
        m_rows = std::move(rows);
        endResetModel();
    }

    void SetHeight(int row, int height) {
        // Setting a height on a source row puts that row into the cache, where it keeps the new
        // height until the next replace.
        Item* item = const_cast<Item*>(At(row));
        if (item == nullptr)
            return;
        item->height = height;
        const QModelIndex i = index(row);
        // Reporting SizeHintRole lets the view measure that row again.
        emit dataChanged(i, i, {Qt::SizeHintRole});
    }

private:
    // Reads a row's item without keeping a source row that was not made
    // yet: what reads every row (a layout that measures each, a keyboard
    // search) keeps no texts.
    template <typename Read>
    auto Look(int row, Read read) const -> decltype(read(nullptr)) {
        // An uncached source row is built into a temporary and then dropped. A cached row is read
        // from the cache, because it may carry a changed height.
        if (row >= 0 && row < m_sourceRows && m_made.find(row) == m_made.end()) {
            const Item item = Make(row);
            return read(&item);
        }
        return read(At(row));
    }

    Item Make(int row) const {
        Item item;
        m_source->MakeItem(row, item);
        // Negative heights from a source become 0, which means the first text is measured.
        item.height = std::max(0, item.height);
        return item;
    }

    std::shared_ptr<const ItemSource> m_source;
    int m_sourceRows = 0;
    // Mutable because At fills the cache from const calls.
    mutable std::unordered_map<int, Item> m_made;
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
    // Only the selected flag reaches DrawItem; other style states are ignored.
    setItemDelegate(new lumivo::OwnerDrawDelegate(
        this,
        [this](QPainter& p, const QRect& r, int row, QStyle::State state) {
            DrawItem(p, r, row, (state & QStyle::State_Selected) != 0);
        },
        [this](int row) { return GetItemHeight(row); },
        // The texts wrap to the list's width: nothing to scroll sideways to.
        [](int) { return 0; }));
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
    m_model->Replace(nullptr, std::move(items));
}

void CMultiLineListBox::SetSource(std::shared_ptr<const ItemSource> source) {
    m_model->Replace(std::move(source), {});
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
    const int height = m_model->Height(row);
    // A stored 0 means measure. A row added with height 0 gets text1's wrapped height at the
    // current viewport width, and at least 1.
    return height > 0 ? height : MeasureItem(row);
}

int CMultiLineListBox::GetCount() const {
    return m_model->rowCount();
}

int CMultiLineListBox::GetCurSel() const {
    const auto rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CMultiLineListBox::SetCurSel(int row) {
    // Any row outside the model, -1 included, clears both the current index and the selection.
    if (m_model->At(row) == nullptr) {
        setCurrentIndex(QModelIndex());
        clearSelection();
        return;
    }
    setCurrentIndex(m_model->index(row));
}

void CMultiLineListBox::ResetContent() {
    m_model->Replace(nullptr, {});
}

QRect CMultiLineListBox::GetItemRect(int row) const {
    return m_model->At(row) != nullptr ? visualRect(m_model->index(row)) : QRect();
}

int CMultiLineListBox::MeasureItem(int row) const {
    const Item* rec = GetItem(row);
    if (rec == nullptr)
        return 0;
    // The 100000-pixel-tall box lets the wrap decide the height. Only text1 is measured; text2
    // does not count.
    const int width = std::max(1, viewport()->width());
    const QRect need = QFontMetrics(font()).boundingRect(QRect(0, 0, width, 100000), kWrap, rec->text1);
    return std::max(1, need.height());
}

void CMultiLineListBox::DrawItem(QPainter& p, const QRect& rect, int row, bool selected) const {
    const Item* rec = GetItem(row);
    if (rec == nullptr)
        return;
    // Selection overrides the item's colours: the fixed fill, white first text and colour 0 for
    // the second text.
    p.fillRect(rect, lumivo::ColorFromRef(selected ? kSelectedFill : rec->backColour));
    p.setFont(font());
    // Text starts 25 pixels in and 3 down. The second box is the first moved 26 pixels down, and
    // both reach the row's right and bottom edges.
    const QRect first = rect.adjusted(kTextLeft, kTextTop, 0, 0);
    p.setPen(lumivo::ColorFromRef(selected ? kWhite : rec->textColour));
    p.drawText(first, kWrap, rec->text1);
    const QRect second = first.adjusted(0, kSecondLine, 0, 0);
    p.setPen(lumivo::ColorFromRef(selected ? 0 : kSecondText));
    p.drawText(second, kWrap, rec->text2);
    const QImage& icon = selected ? m_iconSelected : m_icon;
    // The 13x15 icon is placed at x 3 and 8 pixels below the row's top, with white passed to
    // TransparentBlt as the transparent colour.
    lumivo::TransparentBlt(p, QRect(3, rect.top() + 8, 13, 15), icon, QRect(0, 0, 13, 15), kWhite);
}
