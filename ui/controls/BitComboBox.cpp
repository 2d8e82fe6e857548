/*
 * Draws a combo box from skin bitmaps instead of the style's look: the face is a left cap, an
 * arrow piece and a stretched middle, with a filled text field and white text, and each list row
 * is drawn through a delegate that adds the list's frame strips around the rows. The face's left
 * cap sets a text indent that every selector and every list row shares. showPopup emits DropDown,
 * then marks the list as known, which turns on row drawing and the indent update. RenderFace and
 * RenderList paint the same pictures into images.
 */
#include "ui/controls/BitComboBox.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWheelEvent>

#include "ui/controls/OwnerDrawDelegate.h"
#include "ui/controls/SkinDraw.h"

namespace {

// The text indent shared by every selector.
int g_nTextIndent = 6;

// Colours here are COLORREF values, turned into QColor by ColorFromRef.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRowFocus = 0xFF7600;

// DrawStrip treats any value other than LEFT, RIGHT or TOP as BOTTOM.
enum Side { LEFT, RIGHT, TOP, BOTTOM };

// The application's style, except that a combo's list drops down below its
// face (some styles open it over the face, centred on the current item).
class DropDownStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // A zero hint makes QComboBox open the list below the face.
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Shared by the selectors, made from the style the application has.
QStyle* SelectorStyle() {
    // QPointer turns null if the style is deleted, so a new one is then made; one is also made
    // when the application's style name changes.
    static QPointer<QStyle> style;
    static QString baseName;
    const QString name = QApplication::style()->name();
    if (style.isNull() || name != baseName) {
        baseName = name;
        // The proxy takes ownership of the base style, and parenting it to qApp has the
        // application delete it.
        style = new DropDownStyle(QStyleFactory::create(name));
        style->setParent(qApp);
    }
    return style.data();
}

}  // namespace

CBitComboBox::CBitComboBox(QWidget* parent) : QComboBox(parent), m_pList(new CBitListBox(this)) {
    setStyle(SelectorStyle());
    setView(m_pList);
    setMaxVisibleItems(12);
    setItemDelegate(new lumivo::OwnerDrawDelegate(
        this,
        [this](QPainter& p, const QRect& r, int row, QStyle::State state) {
            // Rows that are selected or under the mouse are both drawn with the focus colour.
            DrawItem(p, r, row, (state & (QStyle::State_Selected | QStyle::State_MouseOver)) != 0);
        },
        [this](int) { return std::max(16, height() > 0 ? height() - 5 : 18); }));
    QPalette pal = m_pList->palette();
    pal.setColor(QPalette::Base, lumivo::ColorFromRef(m_crFace));
    pal.setColor(QPalette::Text, lumivo::ColorFromRef(kWhite));
    m_pList->setPalette(pal);
}

CBitComboBox::~CBitComboBox() = default;

int CBitComboBox::AddString(const QString& text) {
    addItem(text);
    return count() - 1;
}

// Values are skin bitmap ids; wideArrow swaps arrow 208 for 210.
void CBitComboBox::SetDefaultSkin(bool wideArrow) {
    m_nFaceLeft = 207;
    m_nFaceArrow = wideArrow ? 210 : 208;
    m_nFaceMiddle = 206;
    m_nListLeft = 207;
    m_nListRight = 207;
    m_nListTop = 211;
    m_nListBottom = 213;
    update();
}

int CBitComboBox::TextIndent() {
    return g_nTextIndent;
}

void CBitComboBox::showPopup() {
    // The owner refills the list before it shows.
    emit DropDown();
    // Until this is set, DrawItem draws nothing and DrawFace leaves the shared indent alone.
    m_bListKnown = true;
    QPalette pal = m_pList->palette();
    pal.setColor(QPalette::Base, lumivo::ColorFromRef(m_crFace));
    m_pList->setPalette(pal);
    QComboBox::showPopup();
}

// An id of 0 or a bitmap that fails to load draws nothing. The strip keeps its own thickness and
// stretches along its side: with a 100x20 client at the origin, a 3-pixel RIGHT strip lands at x
// 97, 3 wide, 20 high.
void CBitComboBox::DrawStrip(QPainter& p, UINT id, const QRect& client, int side) const {
    if (id == 0)
        return;
    const QImage strip = lumivo::LoadSkinBitmap(id);
    if (strip.isNull())
        return;
    const int w = strip.width();
    const int h = strip.height();
    QRect dst;
    switch (side) {
    case LEFT: dst = QRect(client.left(), client.top(), w, client.bottom() + 1); break;
    case RIGHT: dst = QRect(client.right() + 1 - w, client.top(), w, client.bottom() + 1); break;
    case TOP: dst = QRect(client.left(), client.top(), client.right() + 1, h); break;
    default: dst = QRect(client.left(), client.bottom() + 1 - h, client.right() + 1, h); break;
    }
    p.drawImage(dst, strip);
}

void CBitComboBox::DrawListFrame(QPainter& p, const QRect& client) const {
    DrawStrip(p, m_nListLeft, client, LEFT);
    DrawStrip(p, m_nListRight, client, RIGHT);
    DrawStrip(p, m_nListTop, client, TOP);
    DrawStrip(p, m_nListBottom, client, BOTTOM);
}

void CBitComboBox::DrawFace(QPainter& p) const {
    const QRect client = rect();
    // A missing piece is a null image of width 0, so L or A becomes 0.
    const QImage left = m_nFaceLeft != 0 ? lumivo::LoadSkinBitmap(m_nFaceLeft) : QImage();
    const QImage arrow = m_nFaceArrow != 0 ? lumivo::LoadSkinBitmap(m_nFaceArrow) : QImage();
    const QImage middle = m_nFaceMiddle != 0 ? lumivo::LoadSkinBitmap(m_nFaceMiddle) : QImage();
    const int L = left.width();
    const int A = arrow.width();
    const int right = client.right() + 1;
    const int bottom = client.bottom() + 1;
    if (!left.isNull())
        p.drawImage(QPoint(client.left(), client.top()), left);
    if (!arrow.isNull())
        p.drawImage(QPoint(right - A, client.top()), arrow);
    // The middle fills only a positive gap between the caps.
    if (!middle.isNull() && right - A - L > 0)
        p.drawImage(QRect(client.left() + L, client.top(), right - A - L, middle.height()), middle);
    // The field runs from 3 pixels below the top to 8 pixels above the bottom: a 24-pixel face
    // fills rows 3 to 15.
    const QRect field(QPoint(client.left() + L, client.top() + 3), QPoint(right - A - 1, bottom - 8 - 1));
    const bool focused = QApplication::focusWidget() == this;
    if (field.isValid())
        p.fillRect(field, lumivo::ColorFromRef(focused ? m_crFaceFocus : m_crFace));
    // The left cap's width plus 5 becomes the indent every selector and list row uses.
    if (m_bListKnown)
        g_nTextIndent = L + 5;
    p.setPen(lumivo::ColorFromRef(kWhite));
    p.setFont(font());
    p.drawText(client.adjusted(g_nTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               currentText());
}

void CBitComboBox::DrawItem(QPainter& p, const QRect& rect, int index, bool focus) const {
    // Before the list has been shown, and for rows out of range, nothing is drawn.
    if (!m_bListKnown || index < 0 || index >= count())
        return;
    p.fillRect(rect, lumivo::ColorFromRef(focus ? kRowFocus : m_crFace));
    const QRect client = m_pList->viewport()->rect();
    // The frame strips, the top one with the first row, the bottom one with the last.
    DrawStrip(p, m_nListLeft, client, LEFT);
    DrawStrip(p, m_nListRight, client, RIGHT);
    // Ending the client at the row's bottom edge puts the bottom strip against the last row.
    if (index == count() - 1)
        DrawStrip(p, m_nListBottom, QRect(client.left(), client.top(), client.width(), rect.bottom() + 1), BOTTOM);
    // Starting the client at the row's top puts the top strip against the first row.
    if (index == 0)
        DrawStrip(p, m_nListTop, QRect(client.left(), rect.top(), client.width(), client.height()), TOP);
    p.setPen(lumivo::ColorFromRef(kWhite));
    p.setFont(m_pList->font());
    // Text starts at the shared indent, not at the row's own left edge.
    p.drawText(QRect(g_nTextIndent, rect.top(), rect.right() + 1 - g_nTextIndent, rect.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, itemText(index));
}

QImage CBitComboBox::RenderFace() const {
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    // Areas no bitmap covers stay black.
    img.fill(Qt::black);
    QPainter p(&img);
    DrawFace(p);
    return img;
}

QImage CBitComboBox::RenderList() const {
    // Gives a null image until the list has been shown once.
    if (!m_bListKnown)
        return QImage();
    const QRect client = m_pList->viewport()->rect();
    QImage img(client.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(lumivo::ColorFromRef(m_crFace));
    QPainter p(&img);
    DrawListFrame(p, client);
    const int current = m_pList->currentIndex().row();
    for (int i = 0; i < count(); ++i) {
        const QRect r = m_pList->visualRect(model()->index(i, modelColumn(), rootModelIndex()));
        if (r.isValid()) {
            p.save();
            // Clipping keeps each row's strips and text inside its own rectangle.
            p.setClipRect(r);
            DrawItem(p, r, i, i == current);
            p.restore();
        }
    }
    return img;
}

// Only the skinned face is painted; QComboBox's own painting is not called.
void CBitComboBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFace(p);
}

void CBitComboBox::wheelEvent(QWheelEvent* event) {
    QComboBox::wheelEvent(event);
    // The wheel can change the current item, so the face is repainted with the new text.
    update();
}
