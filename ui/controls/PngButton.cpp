/*
 * Paints a button from one PNG strip of four equal state pictures. LoadPngImage decodes the
 * resource, premultiplies it and splits its width into four columns. paintEvent then copies the
 * column chosen by CurrentStateIndex, where disabled wins over pressed and pressed over hover. An
 * optional background brush is filled first, so it shows behind any transparent pixels.
 */
#include "ui/controls/PngButton.h"

#include <QPainter>

#include "res/Skins.h"
#include "ui/controls/SkinDraw.h"

CPngButton::CPngButton(QWidget* parent) : CHoverButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    resize(29, 29);
}

CPngButton::~CPngButton() = default;

void CPngButton::LoadPngImage(UINT id) {
    // The id is recorded before decoding, so asking again for an id whose image failed to decode
    // does nothing rather than retrying.
    if (id == m_nImageId)
        return;
    m_nImageId = id;
    // The old picture goes first, so a failed decode leaves the button blank.
    if (m_bImageLoaded) {
        m_image = QImage();
        m_bImageLoaded = FALSE;
    }
    lumivo::InitSkinResources();
    QImage image;
    if (!image.load(lumivo::PngResourcePath(id), "PNG"))
        return;
    ++m_nLoads;
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Integer division: a 116-pixel strip gives 29-pixel columns, and any remainder pixels are
    // never shown.
    m_nStateWidth = m_image.width() / 4;
    m_nImageHeight = m_image.height();
    m_bImageLoaded = TRUE;
    m_nStateCount = 4;
}

void CPngButton::SetPosition(int x) {
    setGeometry(x, 22, 29, 29);
    update();
}

void CPngButton::SetToolTipText(const QString& text) {
    setToolTip(text);
}

void CPngButton::SetBackgroundBrush(const QBrush& brush) {
    m_brBackground = brush;
    m_bHasBrush = true;
    update();
}

void CPngButton::ClearBackgroundBrush() {
    m_bHasBrush = false;
    update();
}

int CPngButton::CurrentStateIndex() const {
    if (lumivo::IsDrawnDisabled(this))
        return STATE_DISABLED;
    if (isDown())
        return STATE_PRESSED;
    if (IsHover())
        return STATE_HOVER;
    return STATE_NORMAL;
}

void CPngButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bHasBrush)
        painter.fillRect(rect(), m_brBackground);
    if (!m_bImageLoaded)
        return;
    const int index = CurrentStateIndex();
    // Drawn unscaled at the top left; with 29-pixel columns, pressed (2) reads x 58 to 86.
    painter.drawImage(QPoint(0, 0), m_image,
                      QRect(index * m_nStateWidth, 0, m_nStateWidth, m_nImageHeight));
}
