#pragma once
// An owner-drawn push button painted from one PNG image of four equal state
// pictures side by side: normal, hover, pressed, disabled.
#include <QBrush>
#include <QImage>
#include <QString>

#include "platform/WinTypes.h"
#include "ui/controls/HoverButton.h"

class CPngButton : public CHoverButton {
    Q_OBJECT
public:
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2, STATE_DISABLED = 3 };

    explicit CPngButton(QWidget* parent = nullptr);
    ~CPngButton() override;

    // Loads PNG resource id as the button's image; the id already loaded is
    // not loaded again. An id without a decodable image leaves no image.
    void LoadPngImage(UINT id);
    // Moves the button to (x, 22), 29 x 29.
    void SetPosition(int x);
    // The tooltip shows the text given last.
    void SetToolTipText(const QString& text);
    // Filled behind the image; the owner keeps its own copy. Without one the
    // parent's background shows through.
    void SetBackgroundBrush(const QBrush& brush);
    void ClearBackgroundBrush();

    UINT CurrentImageId() const { return m_nImageId; }
    BOOL IsImageLoaded() const { return m_bImageLoaded; }
    int StateCount() const { return m_nStateCount; }
    int StateWidth() const { return m_nStateWidth; }
    int ImageHeight() const { return m_nImageHeight; }
    // The picture a paint would draw now (STATE_*).
    int CurrentStateIndex() const;
    // Images decoded by this button so far.
    int ImageLoadCount() const { return m_nLoads; }

    QSize sizeHint() const override { return QSize(29, 29); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UINT m_nImageId = 0;
    BOOL m_bImageLoaded = FALSE;
    int m_nStateCount = 0;
    int m_nStateWidth = 0;
    int m_nImageHeight = 0;
    QImage m_image;
    bool m_bHasBrush = false;
    QBrush m_brBackground;
    int m_nLoads = 0;
};
