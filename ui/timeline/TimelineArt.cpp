/*
 * Supplies the timeline's skin bitmaps by id. It first tries the skin file that BitmapResourcePath
 * gives for the id and turns its magenta pixels transparent. Only when that file is absent or
 * cannot be decoded does it draw a built-in picture with QPainter. The drawn pictures share one
 * accent colour, and any other id yields a null QImage.
 */
#include "ui/timeline/TimelineArt.h"

#include <QFile>
#include <QPainter>
#include <QRadialGradient>

#include "res/Skins.h"

namespace lumivo {

namespace {

const QColor kAccent(0x08, 0x92, 0xED);  // 0xED9208, the timeline's highlight

// Draws four 7-pixel-wide pointers side by side; CTrackBar::Draw cuts picture i from column i*7,
// so face order is normal, hover, pressed, disabled.
QImage Thumbs() {
    QImage img(28, 14, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {QColor(0xD0, 0xD0, 0xD0), kAccent.lighter(130), kAccent, QColor(0x80, 0x80, 0x80)};
    for (int i = 0; i < 4; ++i) {
        // A pointer standing on the groove, tip upwards.
        QPolygonF shape;
        const qreal x = i * 7;
        // Half-pixel coordinates keep the 1-pixel outline sharp; for i = 2, x = 14, the tip sits
        // at 17.5 and the body spans 14.5 to 20.5.
        shape << QPointF(x + 3.5, 0.5) << QPointF(x + 6.5, 4) << QPointF(x + 6.5, 13.5) << QPointF(x + 0.5, 13.5)
              << QPointF(x + 0.5, 4);
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        p.setBrush(faces[i]);
        p.drawPolygon(shape);
    }
    return img;
}

QImage HeadLine() {
    // Every pixel is set below, so no fill is needed: a light middle column between two
    // translucent dark ones.
    QImage img(3, 29, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 29; ++y) {
        img.setPixelColor(0, y, QColor(0x10, 0x30, 0x50, 160));
        img.setPixelColor(1, y, QColor(0x9E, 0xD5, 0xFF));
        img.setPixelColor(2, y, QColor(0x10, 0x30, 0x50, 160));
    }
    return img;
}

QImage HeadKnob() {
    QImage img(27, 27, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient centre at (11, 10) lies up and left of the ball's centre at 13.5.
    QRadialGradient g(QPointF(11, 10), 12);
    g.setColorAt(0, kAccent.lighter(160));
    g.setColorAt(1, kAccent.darker(130));
    p.setPen(QPen(QColor(0x1A, 0x1A, 0x1A), 1.2));
    p.setBrush(g);
    p.drawEllipse(QRectF(7.5, 7.5, 12, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF, 200));
    p.drawEllipse(QRectF(11.5, 11.5, 4, 4));
    return img;
}

// Magenta is the key colour of the skins.
QImage KeyToAlpha(QImage img) {
    // ARGB32 gives 32-bit scanlines readable as QRgb; the mask drops alpha, so magenta matches at
    // any alpha and becomes fully transparent.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF00FF)
                line[x] = 0;
    }
    // Converts back to the premultiplied format the drawn fallbacks use.
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage LoadTimelineBitmap(UINT id) {
    InitSkinResources();
    const QString path = BitmapResourcePath(id);
    // A missing or undecodable file falls through to the drawn picture.
    if (QFile::exists(path)) {
        QImage img(path);
        if (!img.isNull())
            return KeyToAlpha(img);
    }
    switch (id) {
    case kBmpTrackThumbs:
        return Thumbs();
    case kBmpHeadLine:
        return HeadLine();
    case kBmpHeadKnob:
        return HeadKnob();
    default:
        return QImage();
    }
}

}  // namespace lumivo
