/*
 * Sets the hover flag on pointer entry and exit, tells subclasses through OnHoverChanged, then
 * schedules a repaint.
 */
#include "ui/controls/HoverButton.h"

void CHoverButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_bHover = TRUE;
    OnHoverChanged(TRUE);
    update();
}

void CHoverButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_bHover = FALSE;
    OnHoverChanged(FALSE);
    update();
}

void CHoverButton::OnHoverChanged(BOOL) {}
