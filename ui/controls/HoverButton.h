#pragma once
// A push button that keeps whether the pointer is over it; the skinned
// buttons pick their hover picture from that.
#include <QAbstractButton>

#include "platform/WinTypes.h"

class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}

    BOOL IsHover() const { return m_bHover; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Called after the hover flag changed, before the repaint.
    virtual void OnHoverChanged(BOOL bHover);

private:
    BOOL m_bHover = FALSE;
};
