// The bitmaps of the main window, its controls and the dialogs: strips of
// state pictures side by side, each (width / states) wide. Push buttons:
// normal, pressed, hover (also "checked"), disabled; the three-part popup
// button, the scroll bar, the range-bar thumb and the capture dialog's
// buttons as their classes order them.
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>

#include "Skingen.h"

namespace {

// ---- palette --------------------------------------------------------------
const QColor kTitle(0x23, 0x23, 0x23);     // title strip of the top bar
// kTitle covers the top 38 rows of TopBar and kToolbar the rest; the dark strips and the volume
// slider are painted on kToolbar.
const QColor kToolbar(0x2E, 0x2E, 0x2E);   // button row of the top bar
const QColor kColumn(0x53, 0x53, 0x53);    // left column, the controls' brush 0x535353
const QColor kAccent(0x08, 0x92, 0xED);    // 0xED9208
// Top colour of the gradients that end in kAccent, as in the logo mark, the filled volume channel
// and the app icon.
const QColor kAccentLight(0x5C, 0xB8, 0xFF);
const QColor kPanel(0x76, 0x76, 0x76);     // bottom bar behind the buttons
// Key colour that Keyed writes where painted images stay mostly transparent: the volume thumb, the
// play-head knob and the range thumbs.
const QColor kKeyMagenta(0xFF, 0x00, 0xFF);
// Key colour of RowIcon and EventIcon; Keyed keeps any blended pixel from matching it.
const QColor kKeyWhite(0xFF, 0xFF, 0xFF);
const QColor kDialog(0xFF, 0xFF, 0xFF);
// Face of DialogClose's normal and disabled cells, which paint no face colour of their own.
const QColor kDialogBand(0xD8, 0xD8, 0xD8);
// Glyph colour for normal dialog buttons: the close cross and the browse dots.
const QColor kDialogText(0x56, 0x56, 0x56);
const QColor kHead(0xFF, 0x7A, 0x2E);      // the timeline's play head

// Push-button states in strip order.
enum BtnState { B_NORMAL = 0, B_PRESSED = 1, B_HOVER = 2, B_DISABLED = 3 };

using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Pixel size rather than point size keeps text the same number of pixels tall at any screen
// resolution; the family list is a fallback order.
QFont Font(int pixels, bool bold) {
    QFont f;
    f.setFamilies({"NanumGothic", "NanumBarunGothic", "DejaVu Sans"});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// ARGB32 so a Qt::transparent fill keeps its alpha, which Keyed later reads.
QImage NewImage(int w, int h, const QColor& fill) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// Drops the alpha of an image painted on transparency: mostly covered pixels
// go over the matte, the rest become the key colour exactly.
QImage Keyed(const QImage& painted, const QColor& key, const QColor& matte) {
    // RGB32 output has no alpha channel, so every pixel ends up either the key or an opaque
    // colour.
    QImage out(painted.size(), QImage::Format_RGB32);
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QColor c = painted.pixelColor(x, y);
            // Alpha below one half becomes the key: a pixel at 0.4 is dropped, while one at 0.5 is
            // blended.
            if (c.alphaF() < 0.5) {
                out.setPixelColor(x, y, key);
                continue;
            }
            // Blend over the matte with rounding: red 200 at alpha 0.75 over matte red 46 gives
            // 200*0.75 + 46*0.25 + 0.5 = 162.
            const double a = c.alphaF();
            QColor o(int(c.red() * a + matte.red() * (1 - a) + 0.5), int(c.green() * a + matte.green() * (1 - a) + 0.5),
                     int(c.blue() * a + matte.blue() * (1 - a) + 0.5));
            // Never the key by accident.
            if (o == key)
                o = QColor(std::max(0, o.red() - 1), o.green(), o.blue());
            // With magenta or white as the key, both of which have red 255, a clash turns red into
            // 254, one step away from the key.
            out.setPixelColor(x, y, o);
        }
    }
    return out;
}

// ---- push buttons of the dark toolbar -------------------------------------
struct Face {
    // top and bottom are the ends of the body gradient, border is its outline, and glyph is the
    // colour passed to the glyph painter.
    QColor top, bottom, border, glyph;
    // Offset in pixels, right and down, applied to the glyph area; it is 1 for pressed so the
    // glyph appears pushed in.
    qreal shift;
};

// Colours for a push-button state; any value other than pressed, hover and disabled gets the
// normal look.
Face DarkFace(int s) {
    switch (s) {
    case B_PRESSED: return {QColor(0x1E, 0x1E, 0x1E), QColor(0x2A, 0x2A, 0x2A), QColor(0x10, 0x10, 0x10), kAccentLight, 1.0};
    case B_HOVER: return {QColor(0x52, 0x52, 0x52), QColor(0x3C, 0x3C, 0x3C), kAccent, QColor(0xFF, 0xFF, 0xFF), 0.0};
    case B_DISABLED: return {QColor(0x34, 0x34, 0x34), QColor(0x34, 0x34, 0x34), QColor(0x2A, 0x2A, 0x2A), QColor(0x62, 0x62, 0x62), 0.0};
    default: return {QColor(0x47, 0x47, 0x47), QColor(0x35, 0x35, 0x35), QColor(0x1A, 0x1A, 0x1A), QColor(0xDA, 0xDA, 0xDA), 0.0};
    }
}

// Paints one state cell of a dark button: the body, the state highlights, then the glyph inside a
// rect inset from the body.
void DarkButton(QPainter& p, const QRectF& cell, int s, const Glyph& glyph, qreal radius = 4) {
    const Face f = DarkFace(s);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The 1.5 inset leaves a one-pixel margin of background, and the half-pixel edge puts the
    // 1-pixel border on whole pixels under antialiasing.
    const QRectF body = cell.adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, f.top);
    g.setColorAt(1, f.bottom);
    p.setPen(QPen(f.border, 1));
    p.setBrush(g);
    p.drawRoundedRect(body, radius, radius);
    if (s == B_NORMAL || s == B_HOVER) {  // a soft highlight along the top
        p.setPen(QPen(QColor(255, 255, 255, s == B_HOVER ? 45 : 28), 1));
        p.drawLine(QPointF(body.left() + radius, body.top() + 1), QPointF(body.right() - radius, body.top() + 1));
    }
    if (s == B_HOVER) {  // the accent glow along the bottom
        p.setPen(QPen(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 150), 1));
        p.drawLine(QPointF(body.left() + radius, body.bottom() - 1), QPointF(body.right() - radius, body.bottom() - 1));
    }
    // Glyphs set their own pen when they stroke; clearing it here keeps fill-only glyphs free of
    // the border pen.
    p.setPen(Qt::NoPen);
    const QRectF area = body.adjusted(3, 3, -3, -3).translated(f.shift, f.shift);
    // save and restore keep the glyph's pen, brush and font changes from reaching the next cell.
    p.save();
    glyph(p, area, f.glyph);
    p.restore();
}

// Four cells side by side in BtnState order, so the strip is 4*w wide: DarkStrip(32, 30, ...) is
// 128 x 30, with state s starting at x = 32*s.
QImage DarkStrip(int w, int h, const QColor& bg, const Glyph& glyph, qreal radius = 4) {
    QImage img = NewImage(4 * w, h, bg);
    QPainter p(&img);
    for (int s = 0; s < 4; ++s)
        DarkButton(p, QRectF(s * w, 0, w, h), s, glyph, radius);
    return img;
}

// A square area of side `side` centred in r.
QRectF Centre(const QRectF& r, qreal w, qreal h) {
    // Centres a w by h rect on r: r = (0,0,20,20) with w 16 and h 12 gives (2,4,16,12).
    return QRectF(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
}

QPen Stroke(const QColor& c, qreal w) {
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// ---- glyphs ----------------------------------------------------------------
void FullScreenGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // Four corner brackets on a 16 x 12 box, each arm k pixels long.
    const QRectF b = Centre(r, 16, 12);
    p.setPen(Stroke(c, 1.8));
    const qreal k = 4.5;
    p.drawPolyline(QPolygonF({b.topLeft() + QPointF(0, k), b.topLeft(), b.topLeft() + QPointF(k, 0)}));
    p.drawPolyline(QPolygonF({b.topRight() + QPointF(-k, 0), b.topRight(), b.topRight() + QPointF(0, k)}));
    p.drawPolyline(QPolygonF({b.bottomRight() + QPointF(0, -k), b.bottomRight(), b.bottomRight() + QPointF(-k, 0)}));
    p.drawPolyline(QPolygonF({b.bottomLeft() + QPointF(k, 0), b.bottomLeft(), b.bottomLeft() + QPointF(0, -k)}));
}

void FitGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A frame with a double arrow across its middle, the arrow 12 pixels from tip to tip.
    const QRectF b = Centre(r, 18, 12);
    p.setPen(Stroke(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b, 1.5, 1.5);
    p.setPen(Stroke(c, 1.6));
    const QPointF m = b.center();
    // Arrows pointing out to the sides.
    p.drawLine(m + QPointF(-6, 0), m + QPointF(6, 0));
    p.drawPolyline(QPolygonF({m + QPointF(-3.5, -2.5), m + QPointF(-6, 0), m + QPointF(-3.5, 2.5)}));
    p.drawPolyline(QPolygonF({m + QPointF(3.5, -2.5), m + QPointF(6, 0), m + QPointF(3.5, 2.5)}));
}

void CameraGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF b = Centre(r, 18, 12);
    QPainterPath body;
    // The body starts 2 pixels down; the bump above it is a 7 x 3 block, and simplified merges
    // both into one outline so no seam is drawn.
    body.addRoundedRect(b.adjusted(0, 2, 0, 0), 2, 2);
    body.addRect(QRectF(b.left() + 5, b.top(), 7, 3));
    p.setBrush(c);
    p.drawPath(body.simplified());
    // The lens, cut out and filled again.
    const QPointF lc = b.center() + QPointF(0, 1.2);
    // A fixed dark grey rather than the button face, so the ring looks the same in every state.
    p.setBrush(QColor(0x2A, 0x2A, 0x2A));
    p.drawEllipse(lc, 3.6, 3.6);
    p.setBrush(c);
    p.drawEllipse(lc, 2.0, 2.0);
}

void PrinterGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF b = Centre(r, 18, 14);
    p.setPen(Stroke(c, 1.4));
    p.setBrush(Qt::NoBrush);
    // The paper going in and coming out are outlines; the body between them is solid.
    p.drawRect(QRectF(b.left() + 4, b.top(), 10, 4));  // paper in
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(b.left(), b.top() + 4, 18, 6.5), 1.5, 1.5);  // body
    p.setPen(Stroke(c, 1.4));
    // Filled dark grey, so the lower paper covers the bottom edge of the body it overlaps.
    p.setBrush(QColor(0x2A, 0x2A, 0x2A));
    p.drawRect(QRectF(b.left() + 4, b.top() + 8.5, 10, 5));  // paper out
}

void SpeakerBody(QPainter& p, const QRectF& b, const QColor& c) {
    QPainterPath sp;
    sp.moveTo(b.left(), b.center().y() - 2.5);
    sp.lineTo(b.left() + 3.5, b.center().y() - 2.5);
    sp.lineTo(b.left() + 8, b.top() + 0.5);
    sp.lineTo(b.left() + 8, b.bottom() - 0.5);
    sp.lineTo(b.left() + 3.5, b.center().y() + 2.5);
    sp.lineTo(b.left(), b.center().y() + 2.5);
    sp.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(sp);
}

void SoundGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF b = Centre(r, 17, 13);
    SpeakerBody(p, b, c);
    p.setBrush(Qt::NoBrush);
    p.setPen(Stroke(c, 1.5));
    const QPointF m(b.left() + 8, b.center().y());
    // Qt arc angles are in 1/16 degree: each wave spans 100 degrees centred on 0, so it faces
    // right from the cone's mouth.
    p.drawArc(QRectF(m.x() - 4, m.y() - 4, 8, 8), -50 * 16, 100 * 16);
    p.drawArc(QRectF(m.x() - 7.5, m.y() - 7, 15, 14), -50 * 16, 100 * 16);
}

void MuteGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF b = Centre(r, 17, 13);
    SpeakerBody(p, b, c);
    p.setPen(Stroke(c, 1.7));
    // The cross sits 13.5 pixels right of the box's left edge, past the cone.
    const QPointF m(b.left() + 13.5, b.center().y());
    p.drawLine(m + QPointF(-3, -3), m + QPointF(3, 3));
    p.drawLine(m + QPointF(-3, 3), m + QPointF(3, -3));
}

void DeinterlaceGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF b = Centre(r, 16, 12);
    p.setPen(Stroke(c, 1.6));
    for (int i = 0; i < 4; ++i) {
        const qreal y = b.top() + 1 + i * 3.3;
        const qreal inset = (i % 2) ? 3.0 : 0.0;  // a comb: every other line shifted
        p.drawLine(QPointF(b.left() + inset, y), QPointF(b.right() - 3 + inset, y));
    }
}

void OsdGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF b = Centre(r, 18, 13);
    p.setPen(Stroke(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b, 1.5, 1.5);
    p.setPen(c);
    // 8-pixel bold text, so the three letters fit inside the 18-pixel box.
    p.setFont(Font(8, true));
    p.drawText(b, Qt::AlignCenter, "OSD");
}

void InfoGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(Stroke(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m, 7.5, 7.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The dot sits 3.6 above centre; the stem below runs from 1.2 above to 4.4 below centre.
    p.drawEllipse(m + QPointF(0, -3.6), 1.2, 1.2);
    p.drawRoundedRect(QRectF(m.x() - 1, m.y() - 1.2, 2, 5.6), 0.6, 0.6);
}

// Takes its own size, so AllBitmaps wraps it in a lambda to fit the Glyph signature. The tab runs
// to 38% of the width and slopes down to 22% of the height, where the body's top edge starts.
void FolderGlyph(QPainter& p, const QRectF& r, const QColor& c, qreal w, qreal h) {
    const QRectF b = Centre(r, w, h);
    QPainterPath f;
    f.moveTo(b.left(), b.top() + 1);
    f.lineTo(b.left() + w * 0.38, b.top() + 1);
    f.lineTo(b.left() + w * 0.48, b.top() + h * 0.22);
    f.lineTo(b.right(), b.top() + h * 0.22);
    f.lineTo(b.right(), b.bottom());
    f.lineTo(b.left(), b.bottom());
    f.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(f);
    // A translucent black one-pixel line at 34% of the height marks the flap edge.
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRect(QRectF(b.left(), b.top() + h * 0.34, w, 1));
}

void PlusGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(Stroke(c, 2.2));
    // Arms reach 5 either side of centre, making a 10-pixel cross.
    p.drawLine(m + QPointF(-5, 0), m + QPointF(5, 0));
    p.drawLine(m + QPointF(0, -5), m + QPointF(0, 5));
}

void MinusGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(Stroke(c, 2.2));
    p.drawLine(m + QPointF(-5, 0), m + QPointF(5, 0));
}

void ResetGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(Stroke(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 60 degrees and runs 290 degrees anticlockwise, leaving a 70-degree gap.
    p.drawArc(QRectF(m.x() - 6, m.y() - 6, 12, 12), 60 * 16, 290 * 16);
    // Arrow head at the arc's open end.
    const qreal a = 60 * M_PI / 180;
    // The arc's start point on its 6-pixel radius: cos 60 = 0.5 and sin 60 ≈ 0.866 put the tip 3
    // right of centre and about 5.2 up, up because y grows downward.
    const QPointF tip(m.x() + 6 * std::cos(a), m.y() - 6 * std::sin(a));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({tip + QPointF(-4.2, -2.0), tip + QPointF(1.8, -3.2), tip + QPointF(0.2, 2.6)}));
}

void CalendarGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF b = Centre(r, 12, 11);
    p.setPen(Stroke(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b, 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A 3-pixel header band, then two 2 x 2 day marks.
    p.drawRect(QRectF(b.left(), b.top(), b.width(), 3));
    p.drawRect(QRectF(b.left() + 3, b.top() + 5, 2, 2));
    p.drawRect(QRectF(b.left() + 7, b.top() + 5, 2, 2));
}

void CloseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(Stroke(c, 1.5));
    // Arms reach 2.8 from centre each way, about 5.6 pixels across, to fit the 13-pixel cells of
    // TitleButtons and DialogClose.
    p.drawLine(m + QPointF(-2.8, -2.8), m + QPointF(2.8, 2.8));
    p.drawLine(m + QPointF(-2.8, 2.8), m + QPointF(2.8, -2.8));
}

void MaximiseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(Stroke(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(m.x() - 3, m.y() - 3, 6, 6));
    p.drawLine(QPointF(m.x() - 3, m.y() - 2.2), QPointF(m.x() + 3, m.y() - 2.2));
}

void MinimiseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    p.setPen(Stroke(c, 1.6));
    p.drawLine(QPointF(m.x() - 3, m.y() + 2.5), QPointF(m.x() + 3, m.y() + 2.5));
}

// Takes a centre point rather than a rect; the handle runs down and to the right from the rim.
void MagnifierGlyph(QPainter& p, const QPointF& m, const QColor& c) {
    p.setPen(Stroke(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m, 5.0, 5.0);
    p.setPen(Stroke(c, 3.0));
    p.drawLine(m + QPointF(3.8, 3.8), m + QPointF(7.0, 7.0));
}

// ---- title-bar buttons (13 x 13 on the title strip) ------------------------
QImage TitleButtons(const Glyph& glyph, bool danger) {
    // Four 13 x 13 cells in BtnState order on the title colour; danger gives the pressed and hover
    // cells red faces, which the close button uses.
    const int w = 13;
    QImage img = NewImage(4 * w, 13, kTitle);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int s = 0; s < 4; ++s) {
        const QRectF cell(s * w, 0, w, 13);
        QColor face, glyphColour;
        switch (s) {
        case B_PRESSED: face = danger ? QColor(0x9E, 0x2A, 0x2A) : QColor(0x1A, 0x1A, 0x1A); glyphColour = QColor(0xC8, 0xC8, 0xC8); break;
        case B_HOVER: face = danger ? QColor(0xD9, 0x3F, 0x3F) : kAccent; glyphColour = Qt::white; break;
        case B_DISABLED: face = QColor(0x2C, 0x2C, 0x2C); glyphColour = QColor(0x55, 0x55, 0x55); break;
        default: face = QColor(0x3A, 0x3A, 0x3A); glyphColour = QColor(0xC8, 0xC8, 0xC8); break;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(face);
        p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        // Only the pressed cell shifts its glyph, by half a pixel.
        glyph(p, cell.translated(s == B_PRESSED ? 0.5 : 0, s == B_PRESSED ? 0.5 : 0), glyphColour);
    }
    return img;
}

// ---- main-window pieces -----------------------------------------------------
QImage TopBar() {
    // An 8 x 92 column: rows 0-37 are the title strip and 38-91 the button row, with one-pixel
    // edge lines at rows 0, 37, 38, 90 and 91.
    QImage img = NewImage(8, 92, kToolbar);
    QPainter p(&img);
    p.fillRect(0, 0, 8, 38, kTitle);
    p.fillRect(0, 0, 8, 1, QColor(0x33, 0x33, 0x33));
    p.fillRect(0, 37, 8, 1, QColor(0x15, 0x15, 0x15));
    p.fillRect(0, 38, 8, 1, QColor(0x3C, 0x3C, 0x3C));
    p.fillRect(0, 90, 8, 1, QColor(0x24, 0x24, 0x24));
    p.fillRect(0, 91, 8, 1, QColor(0x14, 0x14, 0x14));
    return img;
}

QImage Logo() {
    // 122 x 18 on the title colour: an 18-pixel mark, then the name starting at x = 24.
    QImage painted = NewImage(122, 18, kTitle);
    QPainter p(&painted);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A play mark in a rounded square, then the name.
    p.setPen(Qt::NoPen);
    QLinearGradient g(0, 1, 0, 17);
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccent);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 17, 17), 4, 4);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(6.5, 4.5), QPointF(13.5, 9), QPointF(6.5, 13.5)}));
    QFont f = Font(14, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    p.setFont(f);
    p.setPen(QColor(0xE6, 0xE6, 0xE6));
    p.drawText(QRectF(24, 0, 98, 18), Qt::AlignLeft | Qt::AlignVCenter, "LUMIVO");
    return painted;
}

// Two columns, dark at x = 0 and light at x = 1, giving a groove look.
QImage Separator(int h, const QColor& dark, const QColor& light, const QColor& bg) {
    QImage img = NewImage(2, h, bg);
    for (int y = 0; y < h; ++y) {
        // Fading towards both ends.
        const double t = std::min(1.0, std::min(y, h - 1 - y) / 5.0);
        // t = min(1, distance from the nearer end / 5). With h = 31, rows 0 and 30 show only bg,
        // row 2 is 40% of the way to the colour, and rows 5-25 show it fully.
        auto mix = [&](const QColor& c) {
            return QColor(int(bg.red() + (c.red() - bg.red()) * t), int(bg.green() + (c.green() - bg.green()) * t),
                          int(bg.blue() + (c.blue() - bg.blue()) * t));
        };
        img.setPixelColor(0, y, mix(dark));
        img.setPixelColor(1, y, mix(light));
    }
    return img;
}

QImage Tab() {
    // 275 x 28 on the column colour: a single picture with no state cells.
    QImage img = NewImage(275, 28, kColumn);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, 28);
    g.setColorAt(0, QColor(0x4B, 0x4B, 0x4B));
    g.setColorAt(1, QColor(0x38, 0x38, 0x38));
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 274, 27), 3, 3);
    p.setPen(QColor(255, 255, 255, 30));
    p.drawLine(QPointF(3, 1.5), QPointF(272, 1.5));
    // No arrow here: the caption's text carries the open or closed mark.
    return img;
}

QImage SearchButton() {
    // Four 255 x 43 cells in BtnState order; each body leaves 4 pixels of column colour above and
    // below.
    const int w = 255, h = 43;
    QImage img = NewImage(4 * w, h, kColumn);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int s = 0; s < 4; ++s) {
        const QRectF body(s * w + 0.5, 4.5, w - 1, h - 9);
        QColor top, bottom, border, glyph;
        switch (s) {
        case B_PRESSED: top = QColor(0x05, 0x5C, 0x9A); bottom = QColor(0x07, 0x70, 0xBA); border = QColor(0x03, 0x3A, 0x63); glyph = QColor(0xCF, 0xE8, 0xFF); break;
        case B_HOVER: top = QColor(0x3A, 0xAE, 0xFF); bottom = QColor(0x0A, 0x88, 0xDE); border = QColor(0x9C, 0xD6, 0xFF); glyph = Qt::white; break;
        case B_DISABLED: top = QColor(0x60, 0x60, 0x60); bottom = QColor(0x58, 0x58, 0x58); border = QColor(0x48, 0x48, 0x48); glyph = QColor(0x8A, 0x8A, 0x8A); break;
        default: top = QColor(0x1C, 0x9E, 0xF5); bottom = QColor(0x07, 0x78, 0xC8); border = QColor(0x04, 0x4C, 0x80); glyph = Qt::white; break;
        }
        QLinearGradient g(body.topLeft(), body.bottomLeft());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(QPen(border, 1));
        p.setBrush(g);
        p.drawRoundedRect(body, 4, 4);
        // The top highlight appears only on the normal and hover cells.
        if (s != B_DISABLED && s != B_PRESSED) {
            p.setPen(QColor(255, 255, 255, 60));
            p.drawLine(QPointF(body.left() + 4, body.top() + 1.5), QPointF(body.right() - 4, body.top() + 1.5));
        }
        // The magnifier hugs the left end: the Today buttons squeeze this
        // picture to 77 pixels and write their word three blanks in.
        MagnifierGlyph(p, QPointF(s * w + 11 + (s == B_PRESSED ? 1 : 0), h / 2.0 - 2 + (s == B_PRESSED ? 1 : 0)), glyph);
    }
    return img;
}

// PgUp / PgDn: 4 x 8 arrows beside the timeline, on the bottom bar's grey.
QImage ArrowButton(bool left) {
    QImage img = NewImage(16, 8, kPanel);
    const QColor colours[4] = {QColor(0x26, 0x26, 0x26), kAccent, Qt::white, QColor(0x9A, 0x9A, 0x9A)};
    for (int s = 0; s < 4; ++s) {
        // A solid triangle, one column per step.
        for (int col = 0; col < 4; ++col) {
            // left mirrors the columns: the tall column 0 lands at x = 3 and the tip at x = 0, so
            // true points left.
            const int x = s * 4 + (left ? 3 - col : col);
            // Column 0 spans rows 0-6, column 1 rows 1-5, column 2 rows 2-4, and column 3 row 3
            // alone.
            const int half = 3 - col;  // rows around the middle
            for (int y = 4 - half - 1; y <= 3 + half; ++y)
                if (y >= 0 && y < 8)
                    img.setPixelColor(x, y, colours[s]);
        }
    }
    return img;
}

// ---- the volume slider ------------------------------------------------------
QImage Channel(bool filled) {
    // 106 x 16 on the toolbar colour; the groove is 101 x 5 with a faint highlight line below it,
    // and filled picks the accent gradient instead of the dark one.
    QImage img = NewImage(106, 16, kToolbar);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF groove(2.5, 5.5, 101, 5);
    p.setPen(QPen(QColor(0x14, 0x14, 0x14), 1));
    if (filled) {
        QLinearGradient g(groove.topLeft(), groove.bottomLeft());
        g.setColorAt(0, kAccentLight);
        g.setColorAt(1, kAccent);
        p.setBrush(g);
    } else {
        QLinearGradient g(groove.topLeft(), groove.bottomLeft());
        g.setColorAt(0, QColor(0x18, 0x18, 0x18));
        g.setColorAt(1, QColor(0x26, 0x26, 0x26));
        p.setBrush(g);
    }
    p.drawRoundedRect(groove, 2.5, 2.5);
    p.setPen(QColor(255, 255, 255, 22));
    p.drawLine(QPointF(4, 11.5), QPointF(102, 11.5));
    return img;
}

QImage Thumb(bool active) {
    // Painted on transparency, then keyed: magenta where a pixel is less than half covered, edges
    // blended into the toolbar colour.
    QImage painted = NewImage(15, 16, Qt::transparent);
    QPainter p(&painted);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF m(7.5, 8);
    p.setPen(QPen(QColor(0x12, 0x12, 0x12), 1));
    QRadialGradient g(m + QPointF(-1.5, -2), 8);
    g.setColorAt(0, active ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF0, 0xF0, 0xF0));
    g.setColorAt(1, active ? QColor(0xB8, 0xDE, 0xFF) : QColor(0xA6, 0xA6, 0xA6));
    p.setBrush(g);
    p.drawEllipse(m, 6.6, 6.6);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? kAccent : QColor(0x5A, 0x5A, 0x5A));
    // The centre dot carries the accent only when active.
    p.drawEllipse(m, 2.2, 2.2);
    p.end();
    return Keyed(painted, kKeyMagenta, kToolbar);
}

// ---- list icons (white is transparent) ---------------------------------------
QImage RowIcon() {
    // A 19 x 17 camera icon, keyed with white and blended into the dark grey 0x444444.
    QImage painted = NewImage(19, 17, Qt::transparent);
    QPainter p(&painted);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A small video camera.
    const QColor body(0xD6, 0xD6, 0xD6);
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 4.5, 11, 9), 2, 2);
    p.drawPolygon(QPolygonF({QPointF(12.5, 7.5), QPointF(17.5, 5), QPointF(17.5, 13), QPointF(12.5, 10.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0x3B, 0x3B));
    p.drawEllipse(QPointF(4.5, 7.5), 1.3, 1.3);
    p.end();
    return Keyed(painted, kKeyWhite, QColor(0x44, 0x44, 0x44));
}

QImage EventIcon(bool selected) {
    QImage painted = NewImage(13, 15, Qt::transparent);
    QPainter p(&painted);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A marker pin with an exclamation mark.
    QPainterPath pin;
    // The pin is drawn from its bottom tip up the left side, across the top arc and back down to
    // the tip.
    pin.moveTo(6.5, 14.5);
    pin.cubicTo(2, 9.5, 0.5, 7.5, 0.5, 5.5);
    pin.arcTo(QRectF(0.5, 0.5, 12, 11), 180, -180);
    pin.cubicTo(12.5, 7.5, 11, 9.5, 6.5, 14.5);
    p.setPen(QPen(selected ? QColor(0x03, 0x3A, 0x63) : QColor(0x5A, 0x33, 0x05), 1));
    // selected swaps the fill to near-white and the mark to the accent.
    p.setBrush(selected ? QColor(0xFE, 0xFE, 0xFE) : QColor(0xF5, 0xA6, 0x23));
    p.drawPath(pin);
    p.setPen(Qt::NoPen);
    p.setBrush(selected ? kAccent : QColor(0x2A, 0x2A, 0x2A));
    p.drawRoundedRect(QRectF(5.6, 2.6, 1.8, 4.6), 0.6, 0.6);
    p.drawEllipse(QPointF(6.5, 9.0), 1.0, 1.0);
    p.end();
    // Edges blend into the row's fill: 0xFF9900 when selected, else 0x535353.
    return Keyed(painted, kKeyWhite, selected ? QColor(0x00, 0x99, 0xFF) : QColor(0x53, 0x53, 0x53));
}

// ---- the combo box ------------------------------------------------------------
const QColor kComboBorder(0x26, 0x26, 0x26);
const QColor kComboField(0x5C, 0x5C, 0x5C);  // the field's fill 0x5C5C5C

QImage ComboMiddle() {
    // A 1 x 23 column: border pixels at rows 0 and 22, with a darker line below the top and a
    // lighter one above the bottom.
    QImage img = NewImage(1, 23, kComboField);
    img.setPixelColor(0, 0, kComboBorder);
    img.setPixelColor(0, 1, QColor(0x4C, 0x4C, 0x4C));
    img.setPixelColor(0, 22, kComboBorder);
    img.setPixelColor(0, 21, QColor(0x66, 0x66, 0x66));
    return img;
}

// One solid 1 x 23 column of the border colour.
QImage ComboEdge() { return NewImage(1, 23, kComboBorder); }

// 17 x 23: a gradient button with a border on top, bottom and right and a softer left edge; both
// draws up and down arrows, otherwise a single down arrow.
QImage ComboArrow(bool both) {
    QImage img = NewImage(17, 23, kComboField);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 23);
    g.setColorAt(0, QColor(0x6E, 0x6E, 0x6E));
    g.setColorAt(1, QColor(0x4A, 0x4A, 0x4A));
    p.fillRect(QRect(1, 1, 15, 21), g);
    p.fillRect(QRect(0, 0, 17, 1), kComboBorder);
    p.fillRect(QRect(0, 22, 17, 1), kComboBorder);
    p.fillRect(QRect(0, 0, 1, 23), QColor(0x3A, 0x3A, 0x3A));
    p.fillRect(QRect(16, 0, 1, 23), kComboBorder);
    // A light line along the inside top as a highlight.
    p.fillRect(QRect(1, 1, 15, 1), QColor(0x80, 0x80, 0x80));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xE8, 0xE8));
    if (both) {
        p.drawPolygon(QPolygonF({QPointF(5, 10), QPointF(12, 10), QPointF(8.5, 6)}));
        p.drawPolygon(QPolygonF({QPointF(5, 13), QPointF(12, 13), QPointF(8.5, 17)}));
    } else {
        p.drawPolygon(QPolygonF({QPointF(4.5, 9.5), QPointF(12.5, 9.5), QPointF(8.5, 14.5)}));
    }
    return img;
}

// A 23 x 1 row of one colour; AllBitmaps uses it for the list's top and bottom edges.
QImage HorizontalStrip(const QColor& c) { return NewImage(23, 1, c); }

// ---- the row scroll bar (9-pixel columns: normal, hover, pressed, disabled) ----
const QColor kTrack(0x2B, 0x2B, 0x2B);
const QColor kTrackEdge(0x1E, 0x1E, 0x1E);

// Thumb colour for each state column; state 0 and any value outside 1-3 get the normal grey.
QColor ThumbColour(int s) {
    switch (s) {
    case 1: return QColor(0x9A, 0x9A, 0x9A);
    case 2: return kAccent;
    case 3: return QColor(0x45, 0x45, 0x45);
    default: return QColor(0x74, 0x74, 0x74);
    }
}

QImage ScrollTrack() {
    // 36 x 1: edge pixels at x = 0 and 8 of each 9-pixel column, with a lighter fill inside the
    // disabled column.
    QImage img = NewImage(36, 1, kTrack);
    for (int s = 0; s < 4; ++s) {
        img.setPixelColor(s * 9, 0, kTrackEdge);
        img.setPixelColor(s * 9 + 8, 0, kTrackEdge);
        if (s == 3)
            for (int x = 1; x < 8; ++x)
                img.setPixelColor(s * 9 + x, 0, QColor(0x33, 0x33, 0x33));
    }
    return img;
}

// One thumb column: track edges, then the thumb's own body 7 pixels wide.
void ThumbRow(QImage& img, int y, int s, int inset) {
    // First the row's track pixels, then the thumb painted over them.
    for (int x = 0; x < 9; ++x)
        img.setPixelColor(s * 9 + x, y, x == 0 || x == 8 ? kTrackEdge : (s == 3 ? QColor(0x33, 0x33, 0x33) : kTrack));
    const QColor c = ThumbColour(s);
    // The thumb spans x = 1+inset to 7-inset, and its two outer pixels are darkened: inset 0 gives
    // 7 pixels, inset 2 gives 3.
    for (int x = 1 + inset; x < 8 - inset; ++x)
        img.setPixelColor(s * 9 + x, y, x == 1 + inset || x == 7 - inset ? c.darker(125) : c);
}

QImage ScrollCap(bool top) {
    QImage img = NewImage(36, 9, kTrack);
    for (int s = 0; s < 4; ++s)
        for (int y = 0; y < 9; ++y) {
            // Distance in rows from the cap's free end, so the bottom cap mirrors the top.
            const int fromEnd = top ? y : 8 - y;
            // Rounded end: the first rows are narrower.
            const int inset = fromEnd == 0 ? -1 : fromEnd == 1 ? 2 : fromEnd == 2 ? 1 : 0;
            // The end row is bare track; rows 1 and 2 from the end narrow the thumb to 3 and 5
            // pixels; the rest take the full 7.
            if (inset < 0) {
                for (int x = 0; x < 9; ++x)
                    img.setPixelColor(s * 9 + x, y, x == 0 || x == 8 ? kTrackEdge : (s == 3 ? QColor(0x33, 0x33, 0x33) : kTrack));
                continue;
            }
            ThumbRow(img, y, s, inset);
        }
    return img;
}

QImage ScrollMiddle() {
    // One row of the full-width thumb in each state column.
    QImage img = NewImage(36, 1, kTrack);
    for (int s = 0; s < 4; ++s)
        ThumbRow(img, 0, s, 0);
    return img;
}

QImage ScrollGrip() {
    // Stamped unscaled on the thumb's body: body colour all over, three ridges.
    QImage img = NewImage(36, 7, kTrack);
    for (int s = 0; s < 4; ++s)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                // Ridges sit on rows 1, 3 and 5 from x = 2 to 6; the disabled column gets none.
                const bool ridge = y % 2 == 1 && x >= 2 && x <= 6 && s != 3;
                img.setPixelColor(s * 9 + x, y, ridge ? ThumbColour(s).darker(150) : ThumbColour(s));
            }
    return img;
}

// ---- path bar (colours as given) ------------------------------------------------
QImage PathBar() {
    // 1 x 23: border rows 0 and 22 around the fill.
    QImage img = NewImage(1, 23, QColor(57, 57, 57));
    img.setPixelColor(0, 0, QColor(29, 29, 29));
    img.setPixelColor(0, 22, QColor(29, 29, 29));
    return img;
}

QImage PathEdge() { return NewImage(1, 23, QColor(29, 29, 29)); }

// ---- timeline check box (10 x 10, copied unscaled over 0x868686 / the accent) ----
QImage CheckBox(bool ticked) {
    // A 10 x 10 light box; the non-antialiased drawRect(0,0,9,9) outlines the outer ring of
    // pixels, with a light line just inside its top.
    QImage img = NewImage(10, 10, QColor(0xF2, 0xF2, 0xF2));
    QPainter p(&img);
    p.setPen(QColor(0x3A, 0x3A, 0x3A));
    p.drawRect(0, 0, 9, 9);
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    p.drawLine(1, 1, 8, 1);
    if (ticked) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Stroke(QColor(0x06, 0x6E, 0xC0), 1.8));
        // A three-point tick, antialiased, inside the outline.
        p.drawPolyline(QPolygonF({QPointF(2.3, 5.0), QPointF(4.2, 7.0), QPointF(7.8, 2.6)}));
    }
    return img;
}

// ---- timeline play head and range-bar thumbs --------------------------------------
QImage HeadLine() {
    // 3 x 29: dark brown columns 0 and 2 on either side of the head colour in the middle.
    QImage img = NewImage(3, 29, kHead);
    for (int y = 0; y < 29; ++y) {
        img.setPixelColor(0, y, QColor(0x8A, 0x3A, 0x12));
        img.setPixelColor(2, y, QColor(0x8A, 0x3A, 0x12));
    }
    return img;
}

QImage HeadKnob() {
    // A 27 x 27 image holding a knob of radius 7.5, keyed with magenta and blended into 0x767676,
    // the same value as kPanel.
    QImage painted = NewImage(27, 27, Qt::transparent);
    QPainter p(&painted);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF m(13.5, 13.5);
    p.setPen(QPen(QColor(0x5A, 0x24, 0x08), 1.2));
    QRadialGradient g(m + QPointF(-2, -3), 10);
    g.setColorAt(0, QColor(0xFF, 0xB0, 0x7A));
    g.setColorAt(1, kHead);
    p.setBrush(g);
    p.drawEllipse(m, 7.5, 7.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFE, 0xFE, 0xFE));
    p.drawEllipse(m, 2.4, 2.4);
    p.end();
    return Keyed(painted, kKeyMagenta, QColor(0x76, 0x76, 0x76));
}

QImage RangeThumbs() {
    // Normal, hover, pressed, disabled; 7 x 14 each, magenta around.
    QImage painted = NewImage(28, 14, Qt::transparent);
    QPainter p(&painted);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor faces[4] = {QColor(0xD0, 0xD0, 0xD0), Qt::white, kAccent, QColor(0x80, 0x80, 0x80)};
    for (int s = 0; s < 4; ++s) {
        // Each 7-pixel cell holds a pointer: a rectangle down to row 9.5, narrowing to a tip at x
        // + 3.5, row 13.5.
        const qreal x = s * 7;
        QPainterPath path;  // a pointer with its tip down
        path.moveTo(x + 0.5, 0.5);
        path.lineTo(x + 6.5, 0.5);
        path.lineTo(x + 6.5, 9.5);
        path.lineTo(x + 3.5, 13.5);
        path.lineTo(x + 0.5, 9.5);
        path.closeSubpath();
        p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1));
        p.setBrush(faces[s]);
        p.drawPath(path);
    }
    p.end();
    // Edges blend into 0x313131; the area around the pointers becomes magenta.
    return Keyed(painted, kKeyMagenta, QColor(0x31, 0x31, 0x31));
}

// ---- the white dialogs ------------------------------------------------------------
// Three-part button: normal, hover, pressed, disabled.
struct LightFace {
    // Gradient ends and outline of one light-button state.
    QColor top, bottom, border;
};

// Indexed in light order (normal, hover, pressed, disabled); anything else gets normal. Callers
// working in push-button order must remap, as DialogBrowse does.
LightFace LightLook(int state) {
    switch (state) {
    case 1: return {QColor(0xF4, 0xFA, 0xFF), QColor(0xD6, 0xEC, 0xFF), kAccent};
    case 2: return {QColor(0xC8, 0xC8, 0xC8), QColor(0xDE, 0xDE, 0xDE), QColor(0x70, 0x70, 0x70)};
    case 3: return {QColor(0xF4, 0xF4, 0xF4), QColor(0xF4, 0xF4, 0xF4), QColor(0xD8, 0xD8, 0xD8)};
    default: return {QColor(0xFD, 0xFD, 0xFD), QColor(0xE4, 0xE4, 0xE4), QColor(0xAA, 0xAA, 0xAA)};
    }
}

// The whole button 8 wide: caps are columns 0-2 and 5-7, the middle column 3.
QImage LightButton8(int state) {
    // 8 x 26 on dialog white; the corner radius of 2.5 stays inside the 3-column caps, so the
    // single middle column is plain.
    QImage img = NewImage(8, 26, kDialog);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const LightFace f = LightLook(state);
    QLinearGradient g(0, 0, 0, 26);
    g.setColorAt(0, f.top);
    g.setColorAt(1, f.bottom);
    p.setPen(QPen(f.border, 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 7, 25), 2.5, 2.5);
    return img;
}

QImage PopupPart(int part) {  // 0 left, 1 middle, 2 right
    // Left and right parts are 3 columns wide and the middle 1, so each strip is 12 or 4 pixels
    // wide.
    const int w = part == 1 ? 1 : 3;
    QImage img = NewImage(4 * w, 26, kDialog);
    QPainter p(&img);
    for (int s = 0; s < 4; ++s) {
        const QImage whole = LightButton8(s);
        const int sx = part == 0 ? 0 : part == 1 ? 3 : 5;
        // Cell s copies state s in LightLook order, not BtnState order.
        p.drawImage(QPoint(s * w, 0), whole, QRect(sx, 0, w, 26));
    }
    return img;
}

QImage DialogClose() {
    const int w = 13;
    QImage img = NewImage(4 * w, 13, kDialogBand);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int s = 0; s < 4; ++s) {
        const QRectF cell(s * w, 0, w, 13);
        // Normal and disabled keep the band colour, so only their cross shows.
        QColor face = kDialogBand, glyph;
        switch (s) {
        case B_PRESSED: face = QColor(0xA8, 0x2E, 0x2E); glyph = QColor(0xF0, 0xF0, 0xF0); break;
        case B_HOVER: face = QColor(0xD9, 0x3F, 0x3F); glyph = Qt::white; break;
        case B_DISABLED: glyph = QColor(0xB8, 0xB8, 0xB8); break;
        default: glyph = kDialogText; break;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(face);
        p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        CloseGlyph(p, cell, glyph);
    }
    return img;
}

// The capture dialog's check boxes (15 x 16) and browse button (33 x 23).
QImage DialogCheck(bool ticked) {
    // Four 15 x 16 cells in BtnState order; ticked adds the same tick to every cell, greyed when
    // disabled.
    const int w = 15;
    QImage img = NewImage(4 * w, 16, kDialog);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int s = 0; s < 4; ++s) {
        const QRectF box(s * w + 1.5, 2.5, 12, 12);
        QColor border = QColor(0x8A, 0x8A, 0x8A), fill = Qt::white, tick = kAccent;
        if (s == B_HOVER) border = kAccent;
        if (s == B_PRESSED) fill = QColor(0xDC, 0xDC, 0xDC);
        if (s == B_DISABLED) {
            border = QColor(0xCC, 0xCC, 0xCC);
            fill = QColor(0xF2, 0xF2, 0xF2);
            tick = QColor(0xB0, 0xB0, 0xB0);
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 2, 2);
        if (ticked) {
            p.setPen(Stroke(tick, 2.0));
            p.drawPolyline(QPolygonF({box.topLeft() + QPointF(2.8, 6.2), box.topLeft() + QPointF(5.2, 8.8),
                                      box.topLeft() + QPointF(9.4, 3.2)}));
        }
    }
    return img;
}

QImage DialogBrowse() {
    const int w = 33;
    QImage img = NewImage(4 * w, 23, kDialog);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Push-button order: normal, pressed, hover, disabled.
    const int lightState[4] = {0, 2, 1, 3};
    for (int s = 0; s < 4; ++s) {
        const LightFace f = LightLook(lightState[s]);
        const QRectF body(s * w + 0.5, 0.5, w - 1, 22);
        QLinearGradient g(body.topLeft(), body.bottomLeft());
        g.setColorAt(0, f.top);
        g.setColorAt(1, f.bottom);
        p.setPen(QPen(f.border, 1));
        p.setBrush(g);
        p.drawRoundedRect(body, 2.5, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(s == B_DISABLED ? QColor(0xB8, 0xB8, 0xB8) : kDialogText);
        // Three dots 5 pixels apart, 2.5 below the body's centre.
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(body.center() + QPointF(i * 5.0, 2.5), 1.4, 1.4);
    }
    return img;
}

// 32 x 32 on transparency and never keyed: PaintBitmaps keeps alpha for id 128 alone.
QImage AppIcon() {
    QImage img = NewImage(32, 32, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccent);
    p.setPen(QPen(QColor(0x04, 0x4C, 0x80), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(12, 8.5), QPointF(24, 16), QPointF(12, 23.5)}));
    return img;
}

struct Bitmap {
    // Resource number; PaintBitmaps lists it as bmp/<id>.
    int id;
    const char* file;
    QImage image;
};

std::vector<Bitmap> AllBitmaps() {
    // FolderGlyph needs a size, so this returns a Glyph that captures w and h.
    auto folder = [](qreal w, qreal h) {
        return [w, h](QPainter& p, const QRectF& r, const QColor& c) { FolderGlyph(p, r, c, w, h); };
    };
    // This order is the order in which files are written, entries are added and images are placed
    // on the sheet.
    return {
        {128, "app_icon.png", AppIcon()},
        {129, "top_bar.png", TopBar()},
        {132, "logo.png", Logo()},
        {133, "close.png", TitleButtons(CloseGlyph, true)},
        {134, "maximize.png", TitleButtons(MaximiseGlyph, false)},
        {135, "minimize.png", TitleButtons(MinimiseGlyph, false)},
        {136, "separator.png", Separator(31, QColor(0x18, 0x18, 0x18), QColor(0x42, 0x42, 0x42), kToolbar)},
        {137, "about.png", DarkStrip(32, 30, kToolbar, InfoGlyph)},
        {138, "capture.png", DarkStrip(48, 31, kToolbar, CameraGlyph)},
        {139, "deinterlace.png", DarkStrip(41, 31, kToolbar, DeinterlaceGlyph)},
        {140, "full_screen.png", DarkStrip(47, 31, kToolbar, FullScreenGlyph)},
        {141, "osd.png", DarkStrip(32, 31, kToolbar, OsdGlyph)},
        {142, "print.png", DarkStrip(47, 31, kToolbar, PrinterGlyph)},
        {143, "sound_on.png", DarkStrip(43, 31, kToolbar, SoundGlyph)},
        {144, "sound_off.png", DarkStrip(43, 31, kToolbar, MuteGlyph)},
        {145, "volume_channel.png", Channel(false)},
        {146, "volume_channel_active.png", Channel(true)},
        {149, "volume_thumb_active.png", Thumb(true)},
        {150, "volume_thumb.png", Thumb(false)},
        {151, "panel_tab.png", Tab()},
        {153, "left_column.png", NewImage(1, 1, kColumn)},
        {156, "path_bar.png", PathBar()},
        {157, "path_bar_edge.png", PathEdge()},
        {158, "row_check_off.png", CheckBox(false)},
        {159, "row_check_on.png", CheckBox(true)},
        {160, "scroll_track.png", ScrollTrack()},
        {161, "scroll_thumb_top.png", ScrollCap(true)},
        {162, "scroll_thumb_middle.png", ScrollMiddle()},
        {163, "scroll_thumb_bottom.png", ScrollCap(false)},
        {164, "scroll_grip.png", ScrollGrip()},
        {165, "range_thumbs.png", RangeThumbs()},
        {166, "play_head_line.png", HeadLine()},
        {167, "play_head_knob.png", HeadKnob()},
        {168, "page_up.png", ArrowButton(true)},
        {169, "page_down.png", ArrowButton(false)},
        {170, "path_search.png", DarkStrip(28, 23, kColumn, folder(13, 10), 3)},
        {171, "timeline_reset.png", DarkStrip(27, 51, kPanel, ResetGlyph)},
        {172, "timeline_expand.png", DarkStrip(27, 26, kPanel, PlusGlyph)},
        {173, "timeline_collapse.png", DarkStrip(27, 26, kPanel, MinusGlyph)},
        {174, "bottom_separator.png", Separator(54, QColor(0x4A, 0x4A, 0x4A), QColor(0x9C, 0x9C, 0x9C), kPanel)},
        {201, "play_list_icon.png", RowIcon()},
        {204, "today.png", DarkStrip(23, 23, kColumn, CalendarGlyph, 3)},
        {205, "search.png", SearchButton()},
        {206, "combo_middle.png", ComboMiddle()},
        {207, "combo_edge.png", ComboEdge()},
        {208, "combo_arrow.png", ComboArrow(false)},
        {210, "combo_arrows.png", ComboArrow(true)},
        {211, "combo_list_top.png", HorizontalStrip(kComboBorder)},
        {213, "combo_list_bottom.png", HorizontalStrip(kComboBorder)},
        {216, "fit_screen.png", DarkStrip(45, 31, kToolbar, FitGlyph)},
        {217, "event_icon.png", EventIcon(false)},
        {218, "event_icon_selected.png", EventIcon(true)},
        {219, "play_list_path.png", DarkStrip(18, 13, kColumn, folder(9, 7), 2)},
        {1101, "capture_check_off.png", DialogCheck(false)},
        {1102, "capture_browse.png", DialogBrowse()},
        {1103, "capture_check_on.png", DialogCheck(true)},
        {1218, "popup_middle.png", PopupPart(1)},
        {1219, "dialog_close.png", DialogClose()},
        {1220, "popup_left.png", PopupPart(0)},
        {1221, "popup_right.png", PopupPart(2)},
    };
}

}  // namespace

namespace skingen {

// Writes every bitmap under skins/bmp in res and appends one entry per bitmap to entries; returns
// false if any save failed.
bool PaintBitmaps(const QString& res, std::vector<Entry>& entries) {
    bool ok = true;
    for (const Bitmap& b : AllBitmaps()) {
        const QString file = QString("skins/bmp/") + b.file;
        // Only id 128, the app icon, keeps alpha; every other bitmap is flattened to RGB32.
        QImage out = b.image.convertToFormat(b.id == 128 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Save runs before && ok, so a failure does not stop later bitmaps from being written.
        ok = Save(out, res + "/" + file) && ok;
        entries.push_back({QString("bmp/%1").arg(b.id), file});
    }
    return ok;
}

QImage BitmapSheet() {
    // The Place pointers below point into this vector, which is not changed afterwards.
    const auto bitmaps = AllBitmaps();
    const int scale = 3;
    const int width = 1100;
    // Lay the bitmaps out in rows, each labelled with its id.
    int x = 10, y = 10, rowH = 0;
    struct Place {
        QPoint at;
        const Bitmap* b;
    };
    std::vector<Place> places;
    for (const Bitmap& b : bitmaps) {
        // Drawn at triple size unless that exceeds 1080 pixels; search.png, 1020 wide, would
        // become 3060, so it is drawn at 1x.
        QSize s = b.image.size() * scale;
        if (s.width() > width - 20)
            s = b.image.size();
        // Wraps to a new row 24 pixels below the tallest image of the current row, leaving room
        // for the labels.
        if (x + s.width() > width - 10) {
            x = 10;
            y += rowH + 24;
            rowH = 0;
        }
        // The image goes 14 below the row top; its label is drawn just above it.
        places.push_back({QPoint(x, y + 14), &b});
        // Each slot is at least 40 wide, so short images still leave room for their id, plus a
        // 14-pixel gap.
        x += std::max(s.width(), 40) + 14;
        rowH = std::max(rowH, s.height());
    }
    // The height comes from the last row's top and height after layout.
    QImage sheet(width, y + rowH + 40, QImage::Format_RGB32);
    sheet.fill(QColor(0x53, 0x53, 0x53));
    QPainter p(&sheet);
    p.setFont(Font(11, false));
    for (const Place& pl : places) {
        const QImage& img = pl.b->image;
        // The same scale rule as in the layout loop, so each image lands in the slot measured for
        // it.
        const int sc = img.width() * scale > width - 20 ? 1 : scale;
        p.setPen(Qt::white);
        p.drawText(pl.at + QPoint(0, -3), QString::number(pl.b->id));
        p.drawImage(QRect(pl.at, img.size() * sc), img);
    }
    return sheet;
}

}  // namespace skingen
