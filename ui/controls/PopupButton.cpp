/*
 * Draws a button of any width from three skin strips. The left and right caps are 3-pixel columns
 * per state, and the middle is a one-pixel column per state stretched between them. The text is
 * centred over the result. One state index from CurrentStateIndex picks the column in all three
 * strips and the text colour. Nothing paints until LoadSkin or AttachSkin has stored the parts.
 */
#include "ui/controls/PopupButton.h"

#include <QPainter>

#include "ui/controls/SkinDraw.h"

namespace {
constexpr int kCap = 3;  // width of one cap picture
}

CPopupButton::CPopupButton(QWidget* parent) : CHoverButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    resize(70, SKIN_HEIGHT);
}

CPopupButton::~CPopupButton() = default;

void CPopupButton::LoadSkin(const QString& text) {
    AttachSkin(lumivo::LoadSkinBitmap(IDB_LEFT), lumivo::LoadSkinBitmap(IDB_MIDDLE), lumivo::LoadSkinBitmap(IDB_RIGHT),
               text);
}

void CPopupButton::AttachSkin(const QImage& left, const QImage& middle, const QImage& right, const QString& text) {
    m_imgLeft = left;
    m_imgMiddle = middle;
    m_imgRight = right;
    m_strText = text;
    setText(text);
    m_bSkinLoaded = TRUE;
    update();
}

int CPopupButton::CurrentStateIndex() const {
    if (lumivo::IsDrawnDisabled(this))
        return STATE_DISABLED;
    if (isDown())
        return STATE_PRESSED;
    if (IsHover())
        return STATE_HOVER;
    return STATE_NORMAL;
}

void CPopupButton::paintEvent(QPaintEvent*) {
    if (!m_bSkinLoaded)
        return;
    QPainter p(this);
    const int state = CurrentStateIndex();
    const int right = width();
    const int bottom = height();
    auto cap = [&](const QImage& img, int x) {
        // A strip too narrow for the state's column is skipped; hover (1) needs at least 6 pixels.
        // The source height is capped at the button's height, then stretched to it.
        if (img.width() >= (state + 1) * kCap)
            p.drawImage(QRect(x, 0, kCap, bottom), img, QRect(state * kCap, 0, kCap, std::min(bottom, img.height())));
    };
    cap(m_imgLeft, 0);
    // On a 70-pixel button the right cap covers x 67 to 69.
    cap(m_imgRight, right - kCap);
    // A button narrower than both caps shows the caps alone.
    if (right - 2 * kCap > 0 && m_imgMiddle.width() > state)
        p.drawImage(QRect(kCap, 0, right - 2 * kCap, bottom), m_imgMiddle, QRect(state, 0, 1, m_imgMiddle.height()));
    p.setFont(font());
    // Grey text, lighter when disabled.
    p.setPen(lumivo::ColorFromRef(state == STATE_DISABLED ? 0x9A9A9A : 0x565656));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_strText);
}
