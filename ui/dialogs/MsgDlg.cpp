/*
 * Runs the program's message box. The caller fills the title, the lines and the button flags;
 * DoModal then lays the buttons out for the flags and runs exec(), and every button ends the box
 * through OnCommand with IDOK or IDCANCEL. CMsgDlgNotifier wraps this for the message interface,
 * splitting texts into lines and folding any other exit into IDCANCEL, and it also shows the about
 * box.
 */
#include "ui/dialogs/MsgDlg.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/controls/PopupButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/SkinDraw.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/DialogFace.h"

namespace {

constexpr UINT kCloseSkin = 1219;
constexpr COLORREF kTextColour = 0x565656;

}  // namespace

CMsgDlg::CMsgDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint),
      m_pParent(pParent),
      m_btn1(new CPopupButton(this)),
      m_btn2(new CPopupButton(this)),
      m_btn1063(new CPopupButton(this)),
      m_btnClose(new CSimpleButton(this)),
      m_fontTitle(lumivo::UiFont(12, 700)),
      m_fontText(lumivo::UiFont(12)) {
    setModal(true);
    setFixedSize(WIDTH, HEIGHT);
    setFont(m_fontText);
    connect(m_btn1, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_OPEN_FOLDER); });
    connect(m_btn2, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_NO_CLOSE); });
    connect(m_btn1063, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_OK_YES); });
    connect(m_btnClose, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_CLOSE_BOX); });
}

CMsgDlg::~CMsgDlg() = default;

CPopupButton* CMsgDlg::Button(int id) const {
    switch (id) {
    case IDC_OPEN_FOLDER: return m_btn1;
    case IDC_NO_CLOSE: return m_btn2;
    case IDC_OK_YES: return m_btn1063;
    default: return nullptr;
    }
}

void CMsgDlg::OnInitDialog() {
    m_btnClose->SetBitmap(kCloseSkin, 4);
    m_btnClose->setGeometry(554, 15, 13, 13);
    m_btn1->hide();
    m_btn2->hide();
    m_btn1063->hide();
    auto place = [](CPopupButton* b, const QString& text, const QRect& r) {
        b->LoadSkin(text);
        b->setGeometry(r);
        b->show();
    };
    // Open Folder, Yes, No and Close each show only for their own flag, while OK shows only when
    // the flag word is exactly 0. m_btn2 serves both No and Close, so with both flags set the
    // later Close label wins. MB_YESNO alone gives Yes at x 420 and No at x 495.
    if (m_dwButtons & MSGDLG_OPEN_FOLDER)
        place(m_btn1, tr("Open Folder"), QRect(390, 145, 100, 26));
    if (m_dwButtons == 0)
        place(m_btn1063, tr("OK"), QRect(495, 145, 70, 26));
    if (m_dwButtons & MB_YESNO) {
        place(m_btn1063, tr("Yes"), QRect(420, 145, 70, 26));
        place(m_btn2, tr("No"), QRect(495, 145, 70, 26));
    }
    if (m_dwButtons & MSGDLG_CLOSE)
        place(m_btn2, tr("Close"), QRect(495, 145, 70, 26));
    resize(WIDTH, HEIGHT);
    if (m_pParent != nullptr) {
        const QPoint origin = m_pParent->mapToGlobal(QPoint(0, 0));
        // WIDTH / 2 is 290, and 91 is about half of HEIGHT 183, so the box is centred on its
        // parent.
        move(origin.x() + m_pParent->width() / 2 - WIDTH / 2, origin.y() + m_pParent->height() / 2 - 91);
    }
}

int CMsgDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CMsgDlg::OnCommand(int id) {
    // Open Folder and Yes/OK count as acceptance; No, Close and the close box all give IDCANCEL.
    m_nResult = (id == IDC_OPEN_FOLDER || id == IDC_OK_YES) ? IDOK : IDCANCEL;
    done(m_nResult);
}

void CMsgDlg::DrawFace(QPainter& p) const {
    lumivo::DrawDialogFace(p, rect(), {574, 36, 134, 574});
    p.setPen(lumivo::ColorFromRef(kTextColour));
    p.setFont(m_fontTitle);
    p.drawText(QRect(QPoint(23, 16), QPoint(222, 35)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_strTitle);
    p.setFont(m_fontText);
    for (int i = 0; i < m_arrLines.size(); ++i) {
        const QRect line(QPoint(23, 63 + 20 * i), QPoint(width() - 46 - 1, 83 + 20 * i - 1));
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_arrLines[i]);
    }
}

QImage CMsgDlg::RenderFace() const {
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    DrawFace(p);
    return img;
}

void CMsgDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFace(p);
}

// ---------------------------------------------------------------------------

void CMsgDlgNotifier::ShowMessage(const QString& text, const QString& caption) {
    // Each '\n' starts a new row of the box.
    ShowMsgDlg(caption, text.split(QLatin1Char('\n')), MB_OK);
}

void CMsgDlgNotifier::ShowAppMessage(const QString& text) {
    ShowMsgDlg(QStringLiteral("Lumivo"), text.split(QLatin1Char('\n')), MB_OK);
}

int CMsgDlgNotifier::ShowMsgDlg(const QString& title, const QStringList& lines, DWORD buttons) {
    CMsgDlg dlg(m_parent);
    dlg.m_strTitle = title;
    dlg.m_arrLines = lines;
    dlg.m_dwButtons = buttons;
    const int result = dlg.DoModal();
    // A box closed any other way, such as by Escape, makes exec() return QDialog::Rejected (0),
    // which becomes IDCANCEL here.
    return result == IDOK ? IDOK : IDCANCEL;
}

void CMsgDlgNotifier::ShowAboutBox() {
    CAboutDlg dlg(m_parent);
    dlg.exec();
}
