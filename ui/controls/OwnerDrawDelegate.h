#pragma once
// An item delegate that hands a view's rows to its owner's DrawItem and
// MeasureItem, as an owner-drawn list box does.
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <functional>

namespace lumivo {

class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    // state: QStyle::State of the row (selected, has focus / under the mouse).
    using DrawFn = std::function<void(QPainter&, const QRect&, int row, QStyle::State state)>;
    using MeasureFn = std::function<int(int row)>;
    // The width a row's content needs; a view lays its rows out at least as
    // wide as itself, and scrolls sideways only to show more than that.
    using WidthFn = std::function<int(int row)>;

    OwnerDrawDelegate(QObject* parent, DrawFn draw, MeasureFn measure, WidthFn width = {})
        : QStyledItemDelegate(parent), m_draw(std::move(draw)), m_measure(std::move(measure)),
          m_width(std::move(width)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setClipRect(option.rect);
        m_draw(*painter, option.rect, index.row(), option.state);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (m_width)
            return QSize(m_width(index.row()), m_measure(index.row()));
        return QSize(option.rect.width() > 0 ? option.rect.width() : 100, m_measure(index.row()));
    }

private:
    DrawFn m_draw;
    MeasureFn m_measure;
    WidthFn m_width;
};

}  // namespace lumivo
