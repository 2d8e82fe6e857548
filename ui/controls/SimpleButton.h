#pragma once
// Owner-drawn push buttons painted from one skin bitmap of one or four state
// pictures side by side: normal, pressed, hover (also "checked"), disabled.
#include <QFont>
#include <QImage>
#include <QString>

#include "platform/WinTypes.h"
#include "ui/controls/HoverButton.h"

class CTimeline;

class CSimpleButton : public CHoverButton {
    Q_OBJECT
public:
    enum { STATE_NORMAL = 0, STATE_PRESSED = 1, STATE_HOVER = 2, STATE_DISABLED = 3 };

    explicit CSimpleButton(QWidget* parent = nullptr);
    ~CSimpleButton() override;

    // Loads bitmap resource id with `states` pictures (1 or 4). The id already
    // current does nothing; an id without a bitmap leaves no skin.
    void SetBitmap(UINT id, int states);
    // Takes the image as skin with `states` pictures; the button becomes one
    // picture large and stays where it is. A null image is ignored.
    void AttachBitmap(const QImage& bitmap, int states);
    // The tooltip shows the text given last, whatever its length.
    void SetToolTipText(const QString& text);
    // Text drawn white over the picture in the button's own bold font.
    void SetButtonText(const QString& text);

    // The owner's toggle state: a checked, enabled button shows picture 2.
    BOOL m_bChecked = FALSE;
    // Drawn over the picture when not empty (left-aligned, vertically centred).
    QString m_strText;

    // The button's own font ("굴림체"-like, 12 pixels, bold).
    const QFont& ButtonFont() const { return m_font; }
    UINT CurrentBitmapId() const { return m_nBitmapId; }
    BOOL IsBitmapHeld() const { return m_bBitmapHeld; }
    int StateCount() const { return m_nStateCount; }
    int StateWidth() const { return m_nStateWidth; }
    int StateHeight() const { return m_nStateHeight; }
    // The picture a paint would draw now (STATE_*).
    int CurrentStateIndex() const;
    // Skin bitmaps loaded by SetBitmap so far.
    int BitmapLoadCount() const { return m_nLoads; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_nStateWidth = 0;
    int m_nStateHeight = 0;
    QImage m_bitmap;
    int m_nStateCount = 1;
    BOOL m_bBitmapHeld = FALSE;
    UINT m_nBitmapId = 0;
    QFont m_font;
    int m_nLoads = 0;
};

// The "PgUp" and "PgDn" buttons beside the timeline.
class CArrowButton : public CSimpleButton {
    Q_OBJECT
public:
    explicit CArrowButton(QWidget* parent = nullptr) : CSimpleButton(parent) {}
    // The timeline the button serves; set by the main window.
    CTimeline* m_pTimeline = nullptr;

protected:
    void OnHoverChanged(BOOL bHover) override;
};
