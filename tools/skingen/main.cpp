// Paints the player's skin images into <res folder>/skins and writes the
// resource list <res folder>/skins.qrc that names each image by its resource
// id ("png/167", "bmp/130").
//
//   skingen RES_FOLDER [--preview FILE] [--sheet FILE]
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <vector>

#include "Skingen.h"

using skingen::Save;

namespace {

// Colours of the playback panel: its button brush 0x767676 and the shades
// of the main window around it.
const QColor kPanelGrey(0x76, 0x76, 0x76);
const QColor kAccent(0x08, 0x92, 0xED);  // the timeline's highlight, 0xED9208 as COLORREF

constexpr int kButton = 29;    // one state picture
constexpr int kStates = 4;     // normal, hover, pressed, disabled
constexpr int kPanelRows = 74; // the panel's background strip

enum State { NORMAL = 0, HOVER = 1, PRESSED = 2, DISABLED = 3 };

struct Look {
    QColor rim;
    QColor faceTop;
    QColor faceBottom;
    QColor glyph;
    QColor glyphShadow;
    qreal shift;    // pressed pictures sink by a little
    qreal gloss;    // strength of the highlight on the upper half
};

Look LookFor(State s) {
    switch (s) {
    case HOVER:
        return {kAccent, QColor(0x80, 0x80, 0x80), QColor(0x47, 0x47, 0x47), QColor(0xFF, 0xFF, 0xFF),
                QColor(0, 0, 0, 110), 0.0, 0.30};
    case PRESSED:
        return {QColor(0x1C, 0x1C, 0x1C), QColor(0x2E, 0x2E, 0x2E), QColor(0x4E, 0x4E, 0x4E),
                QColor(0x6C, 0xC0, 0xFF), QColor(0, 0, 0, 90), 0.75, 0.08};
    case DISABLED:
        return {QColor(0x5E, 0x5E, 0x5E), QColor(0x74, 0x74, 0x74), QColor(0x66, 0x66, 0x66),
                QColor(0x9A, 0x9A, 0x9A), QColor(0, 0, 0, 0), 0.0, 0.10};
    case NORMAL:
    default:
        return {QColor(0x2A, 0x2A, 0x2A), QColor(0x6A, 0x6A, 0x6A), QColor(0x3A, 0x3A, 0x3A),
                QColor(0xEE, 0xEE, 0xEE), QColor(0, 0, 0, 110), 0.0, 0.22};
    }
}

// A glyph is drawn as a path centred on the button's middle.
using Glyph = std::function<QPainterPath()>;

QPainterPath Triangle(qreal left, qreal right, qreal halfHeight, bool pointsRight) {
    QPainterPath p;
    const qreal tip = pointsRight ? right : left;
    const qreal base = pointsRight ? left : right;
    p.moveTo(base, -halfHeight);
    p.lineTo(tip, 0);
    p.lineTo(base, halfHeight);
    p.closeSubpath();
    return p;
}

QPainterPath Bar(qreal left, qreal width, qreal halfHeight) {
    QPainterPath p;
    p.addRect(QRectF(left, -halfHeight, width, 2 * halfHeight));
    return p;
}

QPainterPath Mirror(const QPainterPath& p) {
    return QTransform::fromScale(-1, 1).map(p);
}

// A hollow triangle: slow play moves like play, only lighter.
QPainterPath OpenTriangle(qreal left, qreal right, qreal halfHeight) {
    QPainterPath outer = Triangle(left, right, halfHeight, true);
    QPainterPath inner = Triangle(left + 2.0, right - 3.6, halfHeight - 2.75, true);
    return outer.subtracted(inner);
}

QPainterPath PlayGlyph() { return Triangle(-3.5, 5.0, 5.5, true); }
QPainterPath PauseGlyph() { return Bar(-4.5, 3.2, 5.0).united(Bar(1.3, 3.2, 5.0)); }
QPainterPath StopGlyph() {
    QPainterPath p;
    p.addRoundedRect(QRectF(-4.75, -4.75, 9.5, 9.5), 1.2, 1.2);
    return p;
}
QPainterPath FastForwardGlyph() {
    return Triangle(-7.2, 0.4, 5.3, true).united(Triangle(-0.2, 7.4, 5.3, true));
}
QPainterPath SlowForwardGlyph() {
    QPainterPath p = OpenTriangle(-3.0, 6.5, 6.0);
    p.addEllipse(QPointF(-6.3, 0), 1.35, 1.35);
    return p;
}
QPainterPath NextFrameGlyph() { return Triangle(-4.5, 2.5, 5.0, true).united(Bar(3.0, 2.2, 5.0)); }
QPainterPath NextRecordingGlyph() {
    return Triangle(-7.0, -0.5, 4.6, true)
        .united(Triangle(-1.0, 5.5, 4.6, true))
        .united(Bar(5.3, 2.0, 4.6));
}

struct ButtonSkin {
    const char* file;
    int id;
    Glyph glyph;
};

const std::vector<ButtonSkin>& ButtonSkins() {
    static const std::vector<ButtonSkin> skins = {
        {"play.png", 167, PlayGlyph},
        {"fast_forward.png", 188, FastForwardGlyph},
        {"next_frame.png", 189, NextFrameGlyph},
        {"next_recording.png", 190, NextRecordingGlyph},
        {"pause.png", 191, PauseGlyph},
        {"previous_frame.png", 193, [] { return Mirror(NextFrameGlyph()); }},
        {"previous_recording.png", 194, [] { return Mirror(NextRecordingGlyph()); }},
        {"slow_backward.png", 195, [] { return Mirror(SlowForwardGlyph()); }},
        {"slow_forward.png", 196, SlowForwardGlyph},
        {"stop.png", 197, StopGlyph},
        {"fast_backward.png", 198, [] { return Mirror(FastForwardGlyph()); }},
    };
    return skins;
}

void PaintButton(QPainter& p, const QPointF& origin, State state, const Glyph& glyph) {
    const Look look = LookFor(state);
    const QPointF c = origin + QPointF(kButton / 2.0, kButton / 2.0);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Soft drop shadow below the disc.
    if (state != DISABLED && state != PRESSED) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 55));
        p.drawEllipse(c + QPointF(0, 0.9), 13.4, 13.4);
    }

    // Rim.
    p.setPen(Qt::NoPen);
    p.setBrush(look.rim);
    p.drawEllipse(c, 13.0, 13.0);

    // Face.
    QLinearGradient face(c + QPointF(0, -12), c + QPointF(0, 12));
    face.setColorAt(0.0, look.faceTop);
    face.setColorAt(1.0, look.faceBottom);
    p.setBrush(face);
    p.drawEllipse(c, state == HOVER ? 11.6 : 12.0, state == HOVER ? 11.6 : 12.0);

    // Gloss on the upper half.
    if (look.gloss > 0) {
        QRadialGradient gloss(c + QPointF(0, -7.5), 11.0);
        gloss.setColorAt(0.0, QColor(255, 255, 255, int(255 * look.gloss)));
        gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
        QPainterPath upper;
        upper.addEllipse(c + QPointF(0, -4.2), 9.6, 7.0);
        p.setBrush(gloss);
        p.drawPath(upper);
    }

    // Glyph with a one-pixel shadow.
    const QPainterPath path = glyph();
    const QPointF gc = c + QPointF(look.shift, look.shift);
    if (look.glyphShadow.alpha() > 0) {
        p.setBrush(look.glyphShadow);
        p.drawPath(QTransform::fromTranslate(gc.x(), gc.y() + 1.0).map(path));
    }
    p.setBrush(look.glyph);
    p.drawPath(QTransform::fromTranslate(gc.x(), gc.y()).map(path));
}

QImage ButtonStrip(const Glyph& glyph) {
    QImage img(kButton * kStates, kButton, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    for (int s = 0; s < kStates; ++s)
        PaintButton(p, QPointF(s * kButton, 0), State(s), glyph);
    return img;
}

// The panel's background: a 1-pixel-wide column stretched across the panel.
// The rows behind the buttons (22 to 50) are the buttons' own brush colour so
// that a button with and without its brush looks the same.
QImage PanelBackground() {
    QImage img(1, kPanelRows, QImage::Format_ARGB32);
    auto mix = [](const QColor& a, const QColor& b, double t) {
        return QColor(int(a.red() + (b.red() - a.red()) * t + 0.5),
                      int(a.green() + (b.green() - a.green()) * t + 0.5),
                      int(a.blue() + (b.blue() - a.blue()) * t + 0.5));
    };
    const QColor top(0x92, 0x92, 0x92);
    const QColor bottom(0x5E, 0x5E, 0x5E);
    for (int y = 0; y < kPanelRows; ++y) {
        QColor c;
        if (y == 0)
            c = QColor(0xA8, 0xA8, 0xA8);  // a bright edge under the video area
        else if (y < 18)
            c = mix(top, kPanelGrey, (y - 1) / 17.0);
        else if (y <= 54)
            c = kPanelGrey;
        else if (y < kPanelRows - 2)
            c = mix(kPanelGrey, bottom, (y - 54) / double(kPanelRows - 2 - 54));
        else
            c = QColor(0x46, 0x46, 0x46);  // closing line
        img.setPixelColor(0, y, c);
    }
    return img;
}

// An enlarged picture of the panel as the player lays it out, one row per
// state, for looking the skins over.
QImage Preview(const QImage& background) {
    const int width = 31 + 11 * 30 + 20;
    const int rows = kStates;
    QImage panel(width, 73 * rows, QImage::Format_ARGB32);
    QPainter p(&panel);
    // Every button side by side, the pairs that share a place included.
    const int xs[] = {31, 61, 91, 121, 151, 181, 211, 241, 271, 301, 331};
    const int ids[] = {194, 193, 195, 198, 197, 167, 191, 196, 188, 189, 190};
    for (int r = 0; r < rows; ++r) {
        p.drawImage(QRect(0, r * 73, width, 73), background, QRect(0, 0, 1, 73));
        for (size_t i = 0; i < std::size(xs); ++i) {
            for (const auto& skin : ButtonSkins()) {
                if (skin.id != ids[i])
                    continue;
                // As the button draws itself: its brush, then its state picture.
                p.fillRect(QRect(xs[i], r * 73 + 22, kButton, kButton), kPanelGrey);
                p.drawImage(QPoint(xs[i], r * 73 + 22), ButtonStrip(skin.glyph),
                            QRect(r * kButton, 0, kButton, kButton));
            }
        }
    }
    p.end();
    return panel.scaled(width * 3, 73 * rows * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

bool skingen::Save(const QImage& img, const QString& path) {
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: skingen RES_FOLDER [--preview FILE]\n");
        return 2;
    }
    const QString res = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(res + "/skins/bmp");

    using skingen::Entry;
    std::vector<Entry> entries;
    bool ok = true;
    for (const auto& skin : ButtonSkins()) {
        const QString file = QString("skins/") + skin.file;
        ok = Save(ButtonStrip(skin.glyph), res + "/" + file) && ok;
        entries.push_back({QString("png/%1").arg(skin.id), file});
    }
    const QImage background = PanelBackground();
    ok = Save(background, res + "/skins/panel_background.png") && ok;
    entries.push_back({"bmp/130", "skins/panel_background.png"});
    ok = skingen::PaintBitmaps(res, entries) && ok;

    QFile qrc(res + "/skins.qrc");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(qrc.fileName()));
        return 1;
    }
    QTextStream out(&qrc);
    out << "<!-- Written by tools/skingen; the alias is the resource id. -->\n";
    out << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const auto& e : entries)
        out << "    <file alias=\"" << e.alias << "\">" << e.file << "</file>\n";
    out << "  </qresource>\n</RCC>\n";

    for (int i = 2; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--preview")
            ok = Save(Preview(background), QString::fromLocal8Bit(argv[i + 1])) && ok;
        if (QString(argv[i]) == "--sheet")
            ok = Save(skingen::BitmapSheet(), QString::fromLocal8Bit(argv[i + 1])) && ok;
    }
    return ok ? 0 : 1;
}
