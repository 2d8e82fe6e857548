/*
 * Captures or prints a still picture. SetSnapshot decodes an in-memory 24-bit BMP into m_picture.
 * DoModal lays the box out either for capture mode, with a save-folder field and a browse button,
 * or for print mode, and then runs it. OnOK copies the three ticks and the description into
 * m_bShowName, m_bShowTime, m_bShowDesc and m_strDesc; in capture mode it keeps the box open until
 * the shared folder g_strSaveFolder is writable. SaveJpeg stamps text lines onto a copy of the
 * picture and writes a new numbered JPEG, while PrintSnapshot places the picture on the page with
 * the lines above and below it.
 */
#include "ui/dialogs/SnapShotDlg.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImageWriter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "playback/MainWindowHost.h"
#include "res/Language.h"
#include "ui/controls/PopupButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/SkinDraw.h"
#include "ui/dialogs/MsgDlg.h"

// The save folder shared by every box of this kind. OnInitDialog and SaveJpeg fill it with
// DefaultSaveFolder when it is empty, OnBrowse replaces it, and IsFolderWritable and SaveJpeg read
// it.
QString g_strSaveFolder;

namespace {

enum : UINT {
    IDS_SCREEN_CAPTURE = 1304,
    IDS_PRINT_SCREEN = 1305,
    IDS_OK = 1310,
    IDS_CANCEL = 1311,
    IDS_DISPLAY = 1329,
    IDS_CAMERA_NAME = 1330,
    IDS_DATE_TIME = 1331,
    IDS_DESCRIPTION = 1332,
    IDS_PATH = 1333,
    IDS_NO_WRITE_PERMISSION = 1334,
};

constexpr UINT kCloseSkin = 1219;
constexpr UINT kUnchecked = 1101;
constexpr UINT kChecked = 1103;
constexpr UINT kBrowseSkin = 1102;
constexpr COLORREF kTextColour = 0x565656;
constexpr int kMaxSide = 8192;
constexpr int kNameMax = 255;  // bytes of one file-name component

const int kSingleLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

// BMP headers store their fields little-endian.
uint32_t Le32(const BYTE* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const BYTE* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// A 24-bit uncompressed BMP file in memory as an image; null when the
// headers do not describe pixels that lie inside the block.
QImage DecodeBmp(const BYTE* bmp, size_t size) {
    // A size of 0 takes the block's length from the file-size field at offset 2. A nonzero size
    // below the 54 bytes of the two headers is refused before any field is read.
    if (bmp == nullptr || (size != 0 && size < 54) || bmp[0] != 'B' || bmp[1] != 'M')
        return QImage();
    const uint64_t fileSize = Le32(bmp + 2);
    const uint64_t available = size != 0 ? size : fileSize;
    const uint32_t offBits = Le32(bmp + 10);
    const uint32_t infoSize = Le32(bmp + 14);
    const int32_t width = int32_t(Le32(bmp + 18));
    const int32_t height = int32_t(Le32(bmp + 22));
    // The info header must be at least the 40-byte kind, with one plane, 24 bits per pixel and
    // compression 0 (uncompressed), so each pixel takes three bytes.
    if (available < 54 || infoSize < 40 || Le16(bmp + 26) != 1 || Le16(bmp + 28) != 24 || Le32(bmp + 30) != 0)
        return QImage();
    // A positive height means the rows are stored bottom-up and a negative one top-down. Both
    // sides are capped at kMaxSide.
    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
        return QImage();
    const int rows = height < 0 ? -height : height;
    // Stored rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes of pixels and a
    // stride of 16.
    const uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    // The pixels must start after the 14-byte file header and the info header, and must end within
    // the block. The 64-bit sums keep a large offset from wrapping around past the check.
    if (offBits < 14 + uint64_t(infoSize) || offBits + stride * uint64_t(rows) > available)
        return QImage();
    QImage out(width, rows, QImage::Format_RGB888);
    for (int y = 0; y < rows; ++y) {
        // For a bottom-up file, output row 0 reads the last stored row.
        const BYTE* src = bmp + offBits + stride * uint64_t(height > 0 ? rows - 1 - y : y);
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Stored pixels are blue, green, red, while RGB888 wants red first.
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
    }
    return out;
}

// The zeroed tm stays all zero when SecondsToCalendar returns null. A caller that ignores the
// result, as CaptureBaseName does, then formats year 1900, month 1, day 0.
bool CalendarOf(LocalSeconds t, std::tm* tm) {
    std::memset(tm, 0, sizeof *tm);
    return SecondsToCalendar(t, tm) != nullptr;
}

// The largest font of the interface face whose lines fit `height` pixels.
QFont TextFont(int height) {
    QFont font = lumivo::UiFont(height);
    // Pixel sizes go down from `height` until the font's line height fits. If no size above 4
    // fits, the font is left at 5 pixels.
    for (int px = height; px > 4; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).height() <= height)
            break;
    }
    return font;
}

// Draws a line three times: two dark shadows, then white.
void DrawShadowedLine(QPainter& p, const QRect& rect, const QString& text) {
    if (text.isEmpty())
        return;
    // Text wider than the rectangle is cut with an ellipsis. The two shadow copies sit one pixel
    // right, and one pixel right and down.
    const QString shown = QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, rect.width());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    p.setPen(lumivo::ColorFromRef(0x010101));
    p.drawText(rect.translated(1, 0), flags, shown);
    p.drawText(rect.translated(1, 1), flags, shown);
    p.setPen(lumivo::ColorFromRef(0xFFFFFF));
    p.drawText(rect, flags, shown);
}

// The folder browser and the print dialog of the platform.
class QtSnapShotServices final : public ISnapShotServices {
public:
    QString PickFolder(QWidget* owner, const QString& title, const QString& preselect) override {
        // An empty string means the user cancelled.
        return QFileDialog::getExistingDirectory(owner, title, preselect, QFileDialog::ShowDirsOnly);
    }
    QPrinter* ChoosePrinter(QWidget* owner) override {
        // The printer lives in this object, so the returned pointer stays valid as long as the
        // services object does. Its settings also carry over from one choice to the next.
        QPrintDialog dialog(&m_printer, owner);
        return dialog.exec() == QDialog::Accepted ? &m_printer : nullptr;
    }

private:
    QPrinter m_printer{QPrinter::HighResolution};
};

}  // namespace

CSnapShotDlg::CSnapShotDlg(QWidget* pParent, IMessageNotifier* notifier, ISnapShotServices* services)
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint),
      m_pParent(pParent),
      m_pNotifier(notifier),
      m_pServices(services),
      m_fontBold(lumivo::UiFont(12, 700)),
      m_fontNormal(lumivo::UiFont(12)),
      m_btnClose(new CSimpleButton(this)),
      m_btnBrowse(new CSimpleButton(this)),
      m_editDesc(new QPlainTextEdit(this)),
      m_editPath(new QLineEdit(this)),
      m_btnOk(new CPopupButton(this)),
      m_btnCancel(new CPopupButton(this)) {
    // A null notifier or services pointer is replaced by a default that this dialog owns through a
    // unique_ptr. Pointers that are passed in are only borrowed.
    if (m_pNotifier == nullptr) {
        m_ownNotifier = std::make_unique<CMsgDlgNotifier>(this);
        m_pNotifier = m_ownNotifier.get();
    }
    if (m_pServices == nullptr) {
        m_ownServices = std::make_unique<QtSnapShotServices>();
        m_pServices = m_ownServices.get();
    }
    setModal(true);
    setFont(m_fontNormal);
    // CheckButton, IsChecked and OnCheck find a box at index id - IDC_SHOW_NAME. OnOK reads index
    // 0 as the name, 1 as the time and 2 as the description, which is the order set here.
    const int ids[3] = {IDC_SHOW_NAME, IDC_SHOW_TIME, IDC_SHOW_DESC};
    for (int i = 0; i < 3; ++i) {
        m_btnCheck[i] = new CSimpleButton(this);
        connect(m_btnCheck[i], &QAbstractButton::clicked, this, [this, id = ids[i]] { OnCheck(id); });
    }
    m_btnBrowse->setText(QStringLiteral("..."));
    connect(m_btnBrowse, &QAbstractButton::clicked, this, &CSnapShotDlg::OnBrowse);
    connect(m_btnClose, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_btnOk, &QAbstractButton::clicked, this, &CSnapShotDlg::OnOK);
    connect(m_btnCancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
    // At most 100 characters of description.
    connect(m_editDesc, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editDesc->toPlainText();
        // setPlainText runs this handler again with the shortened text, which then passes. The
        // cursor is moved back to the end so typing carries on there.
        if (text.size() > DESC_LIMIT) {
            m_editDesc->setPlainText(text.left(DESC_LIMIT));
            m_editDesc->moveCursor(QTextCursor::End);
        }
    });
}

CSnapShotDlg::~CSnapShotDlg() = default;

// The time and name are stored even when decoding fails. A null picture leaves the preview empty
// and makes SaveJpeg and PrintSnapshot refuse.
bool CSnapShotDlg::SetSnapshot(const BYTE* image, size_t size, LocalSeconds time, const QString& name) {
    m_picture = DecodeBmp(image, size);
    m_tTime = time;
    m_strName = name;
    update();
    return !m_picture.isNull();
}

// A subfolder of the user's pictures folder, or of the home folder when the platform gives no
// pictures location.
QString CSnapShotDlg::DefaultSaveFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir::cleanPath(base + QStringLiteral("/Lumivo"));
}

CSimpleButton* CSnapShotDlg::CheckButton(int id) const {
    // Ids outside the three boxes give null here and false in IsChecked.
    const int i = id - IDC_SHOW_NAME;
    return i >= 0 && i < 3 ? m_btnCheck[i] : nullptr;
}

bool CSnapShotDlg::IsChecked(int id) const {
    const int i = id - IDC_SHOW_NAME;
    return i >= 0 && i < 3 && m_bCheck[i];
}

void CSnapShotDlg::OnInitDialog() {
    // The language is chosen before the LoadUiString calls that follow.
    lumivo::SelectUiLanguage();
    if (g_strSaveFolder.isEmpty()) {
        // Made when missing; the working directory stays where it is.
        g_strSaveFolder = DefaultSaveFolder();
        QDir().mkpath(g_strSaveFolder);
    }
    m_strPath = g_strSaveFolder;
    m_editPath->setText(m_strPath);

    m_btnClose->SetBitmap(kCloseSkin, 4);
    m_btnClose->setGeometry(374, 15, 13, 13);
    const QPoint checks[3] = {{22, 330}, {182, 330}, {22, 353}};
    for (int i = 0; i < 3; ++i) {
        m_btnCheck[i]->SetBitmap(kUnchecked, 4);
        m_btnCheck[i]->setGeometry(QRect(checks[i], QSize(15, 16)));
    }
    m_editDesc->setGeometry(23, 373, 354, 42);
    m_editDesc->setEnabled(false);
    m_btnOk->LoadSkin(lumivo::LoadUiString(IDS_OK));
    m_btnCancel->LoadSkin(lumivo::LoadUiString(IDS_CANCEL));
    int height;
    // Capture mode adds the path row at y 430 and pushes OK and Cancel down to y 483. That makes
    // the box 521 pixels high instead of 481.
    if (m_bCapture) {
        m_editPath->setGeometry(86, 430, 243, 22);
        m_btnBrowse->SetBitmap(kBrowseSkin, 4);
        m_btnBrowse->setGeometry(344, 430, 33, 22);
        m_editPath->show();
        m_btnBrowse->show();
        m_btnOk->setGeometry(240, 483, 70, 26);
        m_btnCancel->setGeometry(315, 483, 70, 26);
        height = 521;
    } else {
        m_editPath->hide();
        m_btnBrowse->hide();
        m_btnOk->setGeometry(240, 446, 70, 26);
        m_btnCancel->setGeometry(315, 446, 70, 26);
        height = 481;
    }
    setFixedSize(400, height);
    if (m_pParent != nullptr) {
        const QPoint origin = m_pParent->mapToGlobal(QPoint(0, 0));
        // 200 is half the 400-pixel width, and 260 and 240 are about half the two heights, so the
        // box is centred on its parent.
        move(origin.x() + m_pParent->width() / 2 - 200,
             origin.y() + m_pParent->height() / 2 - (m_bCapture ? 260 : 240));
    }
}

int CSnapShotDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CSnapShotDlg::OnCheck(int id) {
    const int i = id - IDC_SHOW_NAME;
    if (i < 0 || i >= 3)
        return;
    m_bCheck[i] = !m_bCheck[i];
    // Swapping the skin keeps the button's place and size.
    const QRect place = m_btnCheck[i]->geometry();
    m_btnCheck[i]->SetBitmap(m_bCheck[i] ? kChecked : kUnchecked, 4);
    m_btnCheck[i]->setGeometry(place);
    m_btnCheck[i]->update();
    // The description field can be edited only while its box is ticked.
    if (id == IDC_SHOW_DESC)
        m_editDesc->setEnabled(m_bCheck[i]);
}

void CSnapShotDlg::OnBrowse() {
    m_strPath = m_editPath->text();
    const QString picked =
        m_pServices->PickFolder(this, QStringLiteral("Select a folder to save a file"), m_strPath.left(260));
    if (picked.isEmpty())
        return;
    m_strPath = QDir::cleanPath(picked);
    // Storing the pick in g_strSaveFolder makes it the folder that later boxes start with and the
    // one SaveJpeg writes to.
    g_strSaveFolder = m_strPath;
    m_editPath->setText(m_strPath);
}

void CSnapShotDlg::OnOK() {
    // m_strPath takes the field's text as typed. The writability check below and SaveJpeg use
    // g_strSaveFolder, which only OnBrowse and the empty-folder default set.
    m_strPath = m_editPath->text();
    m_bShowName = m_bCheck[0];
    m_bShowTime = m_bCheck[1];
    m_bShowDesc = m_bCheck[2];
    // Text typed while the box is unticked is not used.
    m_strDesc = m_bShowDesc ? m_editDesc->toPlainText() : QString();
    // Print mode never checks the folder. After the message the box stays open, so another folder
    // can be picked.
    if (m_bCapture && !IsFolderWritable()) {
        lumivo::SelectUiLanguage();
        m_pNotifier->ShowMsgDlg(lumivo::LoadUiString(IDS_SCREEN_CAPTURE),
                                {lumivo::LoadUiString(IDS_NO_WRITE_PERMISSION)}, MB_OK);
        update();
        return;
    }
    done(IDOK);
}

BOOL CSnapShotDlg::IsFolderWritable() {
    // The folder must exist as a directory; write and search rights on it are what creating a file
    // inside it needs.
    if (g_strSaveFolder.isEmpty())
        return FALSE;
    const QByteArray path = QFile::encodeName(g_strSaveFolder);
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return FALSE;
    // Whatever the file system keeps (permission bits, ACLs, FAT mount
    // options, a read-only mount), as the effective user sees it.
    return ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0 ? TRUE : FALSE;
}

int CSnapShotDlg::CaptureTextHeight(int pictureHeight) {
    // One fortieth of the picture height, at least 15. A 480-row picture gets 15-pixel lines and a
    // 1080-row one 27.
    return std::max(pictureHeight / 40, 15);
}

QString CSnapShotDlg::TimeText() const {
    std::tm tm;
    // The text is empty when the time is not shown, is negative or cannot be converted. Otherwise
    // the fields are zero-padded; tm_year counts from 1900 and tm_mon from 0.
    if (!m_bShowTime || m_tTime < 0 || !CalendarOf(m_tTime, &tm))
        return QString();
    return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                             tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void CSnapShotDlg::DrawCaptureLines(QImage& image) const {
    // The name goes on the top line at y 2, the time on the second at y h + 1 and the description
    // on the bottom line. For 480 rows, h is 15 and the lines start at y 2, 16 and 466. The time
    // line is always attempted, but TimeText is empty when the time is off, and DrawShadowedLine
    // skips empty text.
    if (!m_bShowName && !m_bShowTime && !m_bShowDesc)
        return;
    const int w = image.width();
    const int hp = image.height();
    const int h = CaptureTextHeight(hp);
    QPainter p(&image);
    p.setFont(TextFont(h));
    if (m_bShowName)
        DrawShadowedLine(p, QRect(2, 2, w, h), m_strName);
    DrawShadowedLine(p, QRect(2, h + 1, w, h), TimeText());
    if (m_bShowDesc)
        DrawShadowedLine(p, QRect(2, hp - h + 1, w, h), m_strDesc);
}

QImage CSnapShotDlg::ComposeCapture() const {
    // convertToFormat returns a new image, so the lines never reach m_picture, which the preview
    // and printing still use.
    QImage image = m_picture.convertToFormat(QImage::Format_RGB32);
    DrawCaptureLines(image);
    return image;
}

QString CSnapShotDlg::CaptureBaseName() const {
    std::tm tm;
    CalendarOf(m_tTime, &tm);
    // With a four-digit year the stamp is 16 bytes: an underscore, eight date digits, an
    // underscore and six time digits.
    const QString stamp = QString::asprintf("_%.4d%.2d%.2d_%.2d%.2d%.2d", tm.tm_year + 1900, tm.tm_mon + 1,
                                            tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    QString name = m_strName;
    for (QChar& c : name)
        if (QStringLiteral("\\:/*?\"<>|").contains(c))
            c = QLatin1Char('_');
    // Room for "_" and a number of up to five digits and ".jpg".
    const int room = kNameMax - int(stamp.toUtf8().size()) - 10;
    // Whole characters are dropped from the end until the UTF-8 form fits.
    while (!name.isEmpty() && name.toUtf8().size() > room)
        name.chop(1);
    return name + stamp;
}

BOOL CSnapShotDlg::SaveJpeg() {
    // On return, m_strSaved holds the written path on success and m_strError holds a message on
    // failure; the other one stays empty.
    m_strSaved.clear();
    m_strError.clear();
    if (m_picture.isNull()) {
        m_strError = tr("There is no picture to save.");
        return FALSE;
    }
    if (g_strSaveFolder.isEmpty()) {
        g_strSaveFolder = DefaultSaveFolder();
        QDir().mkpath(g_strSaveFolder);
    }
    const QImage image = ComposeCapture();
    const QString base = CaptureBaseName();
    for (int n = 0; n < 1000000; ++n) {
        // The number is zero-padded to at least two digits, so the files go base_00.jpg,
        // base_01.jpg, and base_100.jpg follows base_99.jpg.
        const QString name = QStringLiteral("%1/%2_%3.jpg").arg(g_strSaveFolder, base).arg(n, 2, 10, QLatin1Char('0'));
        const QByteArray encoded = QFile::encodeName(name);
        // Created exclusively: an existing file is never overwritten.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            // An existing name just moves on to the next number. Permission and read-only errors
            // get the translated no-permission text, and other errors get the system's message.
            if (err == EEXIST)
                continue;
            if (err == EACCES || err == EPERM || err == EROFS)
                m_strError = lumivo::LoadUiString(IDS_NO_WRITE_PERMISSION);
            else
                m_strError = tr("The picture could not be saved: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
            return FALSE;
        }
        QFile file;
        // The QFile takes over the descriptor and closes it itself. If it cannot, the descriptor
        // is closed here and the empty file just made is removed.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(encoded.constData());
            m_strError = tr("The picture could not be saved: %1").arg(file.errorString());
            return FALSE;
        }
        QImageWriter writer(&file, "jpg");
        writer.setQuality(90);
        // flush makes write errors show before closing. On any failure the partial file is
        // removed, so no broken JPEG remains and its number is free again.
        const bool written = writer.write(image) && file.flush();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            ::unlink(encoded.constData());
            m_strError = tr("The picture could not be saved: %1")
                             .arg(written ? file.errorString() : writer.errorString());
            return FALSE;
        }
        m_strSaved = name;
        return TRUE;
    }
    // Reached only when all million numbers are taken.
    m_strError = tr("The picture could not be saved: too many captures of this picture.");
    return FALSE;
}

QRect CSnapShotDlg::PrintPlacement(QSize picture, QSize page) {
    // An empty picture or page gives an empty rectangle, which PrintSnapshot refuses.
    if (picture.isEmpty() || page.isEmpty())
        return QRect();
    const long long W = page.width(), H = page.height();
    const long long w = picture.width(), h = picture.height();
    long long x, y, pw, ph;
    // A portrait page fills its width and centres the picture vertically: a 640x480 picture on a
    // 4800x6800 page gets 4800x3600 at y 1600. A landscape or square page keeps 200 units above
    // and 300 below: on 6800x4800 the same picture becomes 5733x4300 at (533, 200).
    if (W < H) {
        pw = W;
        ph = h * W / w;
        x = 0;
        y = (H - ph) / 2;
        if (ph > H) {  // a tall picture: fit the height instead
            ph = H;
            pw = w * H / h;
            x = (W - pw) / 2;
            y = 0;
        }
    } else {
        ph = H - 500;
        y = 200;
        if (ph <= 0) {  // a page too small for the margins
            ph = H;
            y = 0;
        }
        pw = w * ph / h;
        x = (W - pw) / 2;
        // Fitting the width keeps the top at y 200, or at 0 on a page too small for the margins.
        if (pw > W) {  // a wide picture: fit the width instead
            pw = W;
            ph = h * W / w;
            x = 0;
        }
    }
    // The 64-bit products keep the scaling from overflowing. Each side is at least 1, so a tiny
    // result is not empty.
    return QRect(int(x), int(y), int(std::max(1LL, pw)), int(std::max(1LL, ph)));
}

BOOL CSnapShotDlg::PrintSnapshot() {
    // Returns FALSE without a picture, when the print dialog is cancelled, when painting cannot
    // start, or when the printer reports an error. abort drops a job that has already started.
    if (m_picture.isNull())
        return FALSE;
    QPrinter* printer = m_pServices->ChoosePrinter(this);
    if (printer == nullptr)
        return FALSE;
    QPainter p;
    if (!p.begin(printer))
        return FALSE;
    const QSize page(printer->width(), printer->height());
    const QRect r = PrintPlacement(m_picture.size(), page);
    if (r.isEmpty()) {
        printer->abort();
        p.end();
        return FALSE;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(r, m_picture);
    if (m_bShowName || m_bShowTime || m_bShowDesc) {
        // Sizes are in printer device units: 80-pixel text in 100-unit bands. One band ends just
        // above the picture's top and the other starts 10 units below its bottom, with the name on
        // the left and the time on the right of the upper band.
        QFont font = lumivo::UiFont(100);
        font.setPixelSize(80);  // lines 100 device units high
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetrics fm(font);
        const QRect above(r.left(), r.top() - 100, r.width(), 100);
        const QRect below(r.left(), r.bottom() + 1 + 10, r.width(), 100);
        auto line = [&](const QRect& band, int align, const QString& text) {
            if (!text.isEmpty())
                p.drawText(band, align | Qt::AlignVCenter | Qt::TextSingleLine,
                           fm.elidedText(text, Qt::ElideRight, band.width()));
        };
        if (m_bShowName)
            line(above, Qt::AlignLeft, m_strName);
        line(above, Qt::AlignRight, TimeText());
        if (m_bShowDesc)
            line(below, Qt::AlignLeft, m_strDesc);
    }
    // An error met while drawing cancels the job instead of finishing it.
    if (printer->printerState() == QPrinter::Error) {
        printer->abort();
        p.end();
        return FALSE;
    }
    return p.end() ? TRUE : FALSE;
}

void CSnapShotDlg::DrawFace(QPainter& p) const {
    // The separator sits at y 472 in capture mode and at 435 in print mode, just above the OK and
    // Cancel row.
    lumivo::DrawDialogFace(p, rect(), {400, 39, m_bCapture ? 472 : 435, 397});
    p.setPen(lumivo::ColorFromRef(kTextColour));
    p.setFont(m_fontBold);
    p.drawText(QRect(QPoint(23, 16), QPoint(222, 29)), kSingleLine,
               lumivo::LoadUiString(m_bCapture ? IDS_SCREEN_CAPTURE : IDS_PRINT_SCREEN));
    p.drawText(QRect(QPoint(23, 308), QPoint(222, 327)), kSingleLine, lumivo::LoadUiString(IDS_DISPLAY));
    if (m_bCapture)
        p.drawText(QRect(QPoint(23, 430), QPoint(102, 449)), kSingleLine, lumivo::LoadUiString(IDS_PATH));
    p.setFont(m_fontNormal);
    p.drawText(QRect(QPoint(45, 332), QPoint(144, 347)), kSingleLine, lumivo::LoadUiString(IDS_CAMERA_NAME));
    p.drawText(QRect(QPoint(205, 332), QPoint(304, 347)), kSingleLine, lumivo::LoadUiString(IDS_DATE_TIME));
    p.drawText(QRect(QPoint(45, 355), QPoint(144, 370)), kSingleLine, lumivo::LoadUiString(IDS_DESCRIPTION));
    if (!m_picture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // drawImage scales the picture to fill the 354x240 preview, whatever its own proportions.
        p.drawImage(QRect(23, 49, 354, 240), m_picture);
    }
}

QImage CSnapShotDlg::RenderFace() const {
    // The image starts uninitialised, but DrawDialogFace fills the whole client rectangle first,
    // so every pixel gets painted.
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    DrawFace(p);
    return img;
}

void CSnapShotDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFace(p);
}

// Presses outside the drag band, and moves and releases that are not part of a drag, go to
// QDialog.
void CSnapShotDlg::mousePressEvent(QMouseEvent* event) {
    if (!m_drag.Press(this, event))
        QDialog::mousePressEvent(event);
}

void CSnapShotDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.Move(this, event))
        QDialog::mouseMoveEvent(event);
}

void CSnapShotDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_drag.Release(event))
        QDialog::mouseReleaseEvent(event);
}
