/*
 * Shows the about box. The constructor wires OK and the close box to done(IDOK) and
 * done(IDCANCEL), and keeps the choice in m_nResult. The first showEvent, which exec() triggers,
 * runs OnInitDialog once to skin and place the buttons and centre the box on its parent.
 * paintEvent and RenderFace both paint through DrawFace, and presses in the title band drag the
 * window through CaptionDrag.
 */
#include "ui/dialogs/AboutDlg.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/controls/PopupButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/SkinDraw.h"
#include "ui/dialogs/DialogFace.h"
#include "ui/dialogs/MsgDlg.h"

namespace {

constexpr UINT kCloseSkin = 1219;
constexpr COLORREF kTextColour = 0x565656;
constexpr int kSingleLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_btnOk(new CPopupButton(this)),
      m_btnClose(new CSimpleButton(this)),
      m_fontTitle(lumivo::UiFont(12, 700)),
      m_fontText(lumivo::UiFont(12)) {
    setModal(true);
    setFixedSize(WIDTH, HEIGHT);
    setFont(m_fontText);
    connect(m_btnOk, &QAbstractButton::clicked, this, [this] {
        m_nResult = IDOK;
        done(IDOK);
    });
    connect(m_btnClose, &QAbstractButton::clicked, this, [this] {
        m_nResult = IDCANCEL;
        done(IDCANCEL);
    });
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::TitleText() {
    // The version suffix of the title is not shown.
    return QStringLiteral("About Lumivo");
}

QString CAboutDlg::VersionText() {
    return QStringLiteral("Lumivo v1.00_121202");
}

QString CAboutDlg::MakerText() {
    return QStringLiteral("Copyright (C) The Lumivo developers");
}

void CAboutDlg::OnInitDialog() {
    // The flag is set first, so a later showEvent, after hiding and showing again, does not lay
    // the box out a second time.
    m_bInitialised = true;
    m_btnClose->SetBitmap(kCloseSkin, 4);
    m_btnClose->setGeometry(374, 15, 13, 13);
    m_btnOk->LoadSkin(tr("OK"));
    m_btnOk->setGeometry(315, 145, 70, 26);
    resize(WIDTH, HEIGHT);
    if (QWidget* parent = parentWidget()) {
        const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
        // The offsets are half the box: 200 of WIDTH 400 and 91 of HEIGHT 183. The box's centre
        // therefore lands on the parent's centre, to within one pixel.
        move(origin.x() + parent->width() / 2 - 200, origin.y() + parent->height() / 2 - 91);
    }
}

void CAboutDlg::showEvent(QShowEvent* event) {
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CAboutDlg::DrawFace(QPainter& p) const {
    // The band ends at x 396 and y 35. The separator runs along y 134 from x 3 to 393, so it stops
    // short of the frame, which starts at x 397.
    lumivo::DrawDialogFace(p, rect(), {397, 36, 134, 394});
    p.setPen(lumivo::ColorFromRef(kTextColour));
    p.setFont(m_fontTitle);
    p.drawText(QRect(QPoint(23, 16), QPoint(222, 30)), kSingleLine, TitleText());
    p.setFont(m_fontText);
    p.drawText(QRect(QPoint(23, 63), QPoint(222, 82)), kSingleLine, VersionText());
    p.drawText(QRect(QPoint(23, 83), QPoint(322, 102)), kSingleLine, MakerText());
}

QImage CAboutDlg::RenderFace() const {
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    DrawFace(p);
    return img;
}

void CAboutDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFace(p);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    // The title band drags the box like a caption.
    if (!m_drag.Press(this, event))
        QDialog::mousePressEvent(event);
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.Move(this, event))
        QDialog::mouseMoveEvent(event);
}

void CAboutDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_drag.Release(event))
        QDialog::mouseReleaseEvent(event);
}
