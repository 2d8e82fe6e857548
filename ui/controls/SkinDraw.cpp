/*
 * Implements the shared skin helpers. They load bitmap resources as premultiplied images, clear a
 * key colour to transparency and stretch a keyed part, and locate state pictures in a strip. They
 * also wrap text at blanks and build the interface font. The image helpers answer a null image or
 * empty rectangle with a null image, an empty rectangle or no drawing at all.
 */
#include "ui/controls/SkinDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "res/Skins.h"

namespace lumivo {

QImage LoadSkinBitmap(UINT id) {
    InitSkinResources();
    QImage image;
    // Id 0 is never looked up; callers detect a missing or undecodable bitmap with isNull.
    if (id == 0 || !image.load(BitmapResourcePath(id), "PNG"))
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage KeyedImage(const QImage& image, COLORREF key) {
    if (image.isNull())
        return image;
    // Non-premultiplied so the stored RGB can be compared directly. Alpha is masked off, so a
    // key-coloured pixel matches whatever its alpha.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb match = ColorFromRef(key).rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((row[x] & 0xFFFFFF) == match)
                row[x] = 0;
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TransparentBlt(QPainter& p, const QRect& dst, const QImage& src, const QRect& srcRect, COLORREF key) {
    if (src.isNull() || dst.isEmpty() || srcRect.isEmpty())
        return;
    // Only the requested part is copied and keyed, on every call.
    const QImage part = KeyedImage(src.copy(srcRect), key);
    // Nearest-neighbour keeps the key's edge from bleeding into neighbours.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(dst, part);
    p.restore();
}

bool IsDrawnDisabled(const QWidget* control) {
    if (control == nullptr)
        return false;
    // isEnabled() is false also while an ancestor is disabled.
    const QWidget* parent = control->parentWidget();
    return !control->isEnabled() || (parent != nullptr && !parent->isEnabled());
}

QRect StateRect(const QImage& strip, int states, int index) {
    if (strip.isNull() || states <= 0)
        return QRect();
    // A 116-pixel strip of 4 gives w 29, and index 2 starts at x 58.
    const int w = strip.width() / states;
    if (w <= 0)
        return QRect();
    return QRect(index * w, 0, w, strip.height());
}

void DrawWordBreakText(QPainter& p, const QRect& rect, const QString& text) {
    const QFontMetrics fm(p.font());
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const QString wider = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // A word only starts a new line when the current line is not empty, so a word wider
            // than the rectangle sits alone on its line and is clipped at the right edge.
            if (!line.isEmpty() && fm.horizontalAdvance(wider) > rect.width()) {
                lines << line;
                line = word;
            } else {
                line = wider;
            }
        }
        // The last line of each paragraph is kept even when empty, so consecutive line feeds leave
        // blank lines.
        lines << line;
    }
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    int y = rect.top();
    for (const QString& line : lines) {
        // Stops once a line would start below the rectangle; a line only partly inside is drawn
        // and clipped.
        if (y >= rect.bottom() + 1)
            break;
        // The huge width keeps drawText from wrapping or eliding; the clip rectangle does the
        // cutting.
        p.drawText(QRect(rect.left(), y, 1 << 20, fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   line);
        y += fm.height();
    }
    p.restore();
}

QFont UiFont(int pixels, int weight) {
    QFont font;
    font.setFamilies({QStringLiteral("NanumGothic"), QStringLiteral("NanumBarunGothic"),
                      QStringLiteral("Noto Sans CJK KR"), QStringLiteral("DejaVu Sans")});
    // A non-positive size falls back to 12 pixels.
    font.setPixelSize(pixels > 0 ? pixels : 12);
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferQuality);
    return font;
}

}  // namespace lumivo
