/*
 * Draws a skinned check box that toggles itself on a left press. The press flips the checked
 * state, repaints at once and posts WM_COMMAND with the control id and the new state to the
 * parent. Release and double click are accepted without calling the base class, so QAbstractButton
 * never runs its own click and toggle.
 */
#include "ui/controls/ChkButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/controls/SkinDraw.h"
#include "ui/controls/WndMessage.h"

CChkButton::CChkButton(QWidget* parent)
    : QAbstractButton(parent),
      m_imgChecked(lumivo::LoadSkinBitmap(IDB_CHECKED)),
      m_imgUnchecked(lumivo::LoadSkinBitmap(IDB_UNCHECKED)) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

CChkButton::~CChkButton() = default;

void CChkButton::PaintCheck(QPainter* pDC) {
    const QImage& img = isChecked() ? m_imgChecked : m_imgUnchecked;
    const QWidget* parent = parentWidget();
    const QWidget* grand = parent != nullptr ? parent->parentWidget() : nullptr;
    // The highlight needs m_bHighlight plus an enabled parent and grandparent; a missing
    // grandparent counts as enabled.
    const bool lit = m_bHighlight && parent != nullptr && parent->isEnabled() &&
                     (grand == nullptr || grand->isEnabled());
    const QRect r = rect();
    pDC->fillRect(r, lumivo::ColorFromRef(lit ? kHighlightBack : kNormalBack));
    if (!img.isNull())
        pDC->drawImage(QPoint(r.left() + (r.width() - 10) / 2 + 1, r.top() + (r.height() - 10) / 2 + 1), img,
                       QRect(0, 0, 10, 10));
}

void CChkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintCheck(&p);
}

void CChkButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Toggles on the press, repaints at once and tells the parent; no click
    // and no focus follow.
    setChecked(!isChecked());
    repaint();
    lumivo::PostWndMessage(parentWidget(), WM_COMMAND, MAKEWPARAM(lumivo::GetDlgCtrlID(this), 0),
                           isChecked() ? 1 : 0);
    event->accept();
}

void CChkButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void CChkButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click does not toggle again.
    event->accept();
}
