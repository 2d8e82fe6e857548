#pragma once
// A push button of any width drawn from three skin parts (left cap, stretched
// middle, right cap; each a strip of normal, hover, pressed, disabled) with a
// centred text.
#include <QImage>
#include <QString>

#include "platform/WinTypes.h"
#include "ui/controls/HoverButton.h"

class CPopupButton : public CHoverButton {
    Q_OBJECT
public:
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2, STATE_DISABLED = 3 };
    // Bitmap ids of the three parts and the skin's height.
    enum : UINT { IDB_LEFT = 1220, IDB_MIDDLE = 1218, IDB_RIGHT = 1221 };
    enum { SKIN_HEIGHT = 26 };

    explicit CPopupButton(QWidget* parent = nullptr);
    ~CPopupButton() override;

    // Loads the three parts and keeps the text; nothing is drawn before.
    void LoadSkin(const QString& text);
    // The same with the three parts given (each a strip of four pictures).
    void AttachSkin(const QImage& left, const QImage& middle, const QImage& right, const QString& text);

    BOOL IsSkinLoaded() const { return m_bSkinLoaded; }
    const QString& Text() const { return m_strText; }
    // The picture a paint would draw now (STATE_*).
    int CurrentStateIndex() const;

    QSize sizeHint() const override { return QSize(70, SKIN_HEIGHT); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BOOL m_bSkinLoaded = FALSE;
    QImage m_imgLeft;
    QImage m_imgMiddle;
    QImage m_imgRight;
    QString m_strText;
};
