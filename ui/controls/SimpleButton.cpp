#include "ui/controls/SimpleButton.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/controls/SkinDraw.h"

CSimpleButton::CSimpleButton(QWidget* parent) : CHoverButton(parent), m_font(lumivo::UiFont(12, 700)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, false);
}

CSimpleButton::~CSimpleButton() = default;

void CSimpleButton::SetBitmap(UINT id, int states) {
    if (id == m_nBitmapId)
        return;
    m_nBitmapId = id;
    // The previous skin goes first: an id without a bitmap leaves none.
    m_bitmap = QImage();
    m_bBitmapHeld = FALSE;
    const QImage bitmap = lumivo::LoadSkinBitmap(id);
    if (bitmap.isNull()) {
        update();
        return;
    }
    ++m_nLoads;
    AttachBitmap(bitmap, states);
}

void CSimpleButton::AttachBitmap(const QImage& bitmap, int states) {
    if (bitmap.isNull())
        return;
    if (states < 1)
        states = 1;
    m_bitmap = bitmap;
    m_nStateWidth = bitmap.width() / states;
    m_nStateHeight = bitmap.height();
    // Resized to one picture where it stands, and raised above its siblings.
    resize(m_nStateWidth, m_nStateHeight);
    raise();
    m_bBitmapHeld = TRUE;
    m_nStateCount = states;
    if (isVisible())
        update();
}

void CSimpleButton::SetToolTipText(const QString& text) {
    setToolTip(text);
}

void CSimpleButton::SetButtonText(const QString& text) {
    m_strText = text;
    setFont(m_font);
    update();
}

QSize CSimpleButton::sizeHint() const {
    if (m_bBitmapHeld)
        return QSize(m_nStateWidth, m_nStateHeight);
    return QSize(16, 16);
}

int CSimpleButton::CurrentStateIndex() const {
    if (m_nStateCount != 4)
        return STATE_NORMAL;
    if (lumivo::IsDrawnDisabled(this))
        return STATE_DISABLED;
    if (m_bChecked)
        return STATE_HOVER;
    if (isDown())
        return STATE_PRESSED;
    if (IsHover())
        return STATE_HOVER;
    return STATE_NORMAL;
}

void CSimpleButton::paintEvent(QPaintEvent*) {
    if (!m_bBitmapHeld)
        return;
    QPainter p(this);
    // Always stretched to the button, smoothly (halftone).
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRect src = lumivo::StateRect(m_bitmap, m_nStateCount, CurrentStateIndex());
    if (!src.isEmpty())
        p.drawImage(rect(), m_bitmap, src);
    if (!m_strText.isEmpty()) {
        p.setFont(font());
        p.setPen(QColor(0xFF, 0xFF, 0xFF));
        // Leading blanks keep their width: they move the text past a picture
        // at the skin's left edge.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strText);
    }
}

void CSimpleButton::keyPressEvent(QKeyEvent* event) {
    // Characters are swallowed; keys that press the button keep working.
    if (!event->text().isEmpty() && event->key() != Qt::Key_Space) {
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CArrowButton::OnHoverChanged(BOOL) {}
