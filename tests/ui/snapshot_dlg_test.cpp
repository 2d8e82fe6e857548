/*
 * Tests CSnapShotDlg, which takes a BMP snapshot with a name and a time, saves it as a numbered
 * JPEG in the global g_strSaveFolder, can draw chosen text lines onto it, and can print it. The
 * fixture points g_strSaveFolder at a fresh temporary folder, centres the dialog over a 1024 x 768
 * parent, and loads a 352 x 240 picture before each test. Ticking a box with OnCheck only changes
 * the dialog; OnOK commits the ticks and the description, and ComposeCapture and PrintSnapshot
 * read only what was committed. FakeServices answers the folder browser and the printer chooser,
 * and FakeNotifier records the message boxes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

#include "support/FakeHost.h"
#include "support/QtTestApp.h"
#include "support/SnapshotBmp.h"
#include "ui/controls/SimpleButton.h"
#include "ui/dialogs/MsgDlg.h"
#include "ui/dialogs/SnapShotDlg.h"

namespace {

using testsupport::MakeSnapshotBmp;

// A picture with some structure: a gradient and a block.
QImage TestPicture(int w, int h) {
    // Colours depend on position, so a shifted or wrongly stretched copy shows up in
    // MeanDifference or in a pixel sample.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(x * 255 / w, y * 255 / h, 96));
    // For 352 x 240 the red block covers x 88..175 and y 60..119, the second quarter of each axis,
    // so a sample at 3/8 of the size falls inside it.
    QPainter(&img).fillRect(QRect(w / 4, h / 4, w / 4, h / 4), QColor(230, 40, 40));
    return img;
}

// A null printer stands for a cancelled print dialog, and PrintSnapshot then returns false.
class FakeServices : public ISnapShotServices {
public:
    QString folder;  // what the browser picks; empty: cancelled
    QString preselected;
    QPrinter* printer = nullptr;
    // Records the preselected path, so a test can check which text the dialog offered to the
    // browser.
    QString PickFolder(QWidget*, const QString&, const QString& preselect) override {
        preselected = preselect;
        return folder;
    }
    QPrinter* ChoosePrinter(QWidget*) override { return printer; }
};

// A fixed time keeps the time part of CaptureBaseName the same on every run.
const LocalSeconds kTime = FieldsToLocalSeconds(111, 2, 9, 22, 5, 9);  // 2011-03-09 22:05:09

class SnapShotTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        // IsFolderWritable and SaveJpeg both read this global, so each test starts with an empty
        // folder it can write to.
        g_strSaveFolder = dir.path();
        parent = std::make_unique<QWidget>();
        parent->setGeometry(0, 0, 1024, 768);
        // The 1024 x 768 parent makes the centring checks exact: a 400 x 521 dialog goes to (512 -
        // 200, 384 - 260), with half of 521 rounded down.
        dlg = std::make_unique<CSnapShotDlg>(parent.get(), &notifier, &services);
        bmp = MakeSnapshotBmp(TestPicture(352, 240));
        ASSERT_TRUE(dlg->SetSnapshot(bmp.data(), bmp.size(), kTime, "Cam:1/A"));
    }
    // Clears the global so that no later test writes into the temporary folder after it has been
    // deleted.
    void TearDown() override { g_strSaveFolder.clear(); }

    // Mean absolute difference per channel, from 0 to 255. It reads b at a's coordinates, so
    // callers pass two images of the same size.
    double MeanDifference(const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
            }
        return sum / (3.0 * a.width() * a.height());
    }

    QTemporaryDir dir;
    testsupport::FakeNotifier notifier;
    FakeServices services;
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<CSnapShotDlg> dlg;
    std::vector<BYTE> bmp;
};

TEST_F(SnapShotTest, CapturesAreNamedByNameAndTimeAndNeverOverwritten) {
    // ':' and '/' become '_', and the time follows the name.
    EXPECT_EQ(dlg->CaptureBaseName(), "Cam_1_A_20110309_220509");
    ASSERT_TRUE(dlg->SaveJpeg()) << dlg->SaveError().toStdString();
    EXPECT_EQ(dlg->SavedPath(), dir.filePath("Cam_1_A_20110309_220509_00.jpg"));
    // The second save gets suffix _01 because _00 already exists, and the first file stays on
    // disk.
    ASSERT_TRUE(dlg->SaveJpeg());
    EXPECT_EQ(dlg->SavedPath(), dir.filePath("Cam_1_A_20110309_220509_01.jpg"));
    EXPECT_TRUE(QFile::exists(dir.filePath("Cam_1_A_20110309_220509_00.jpg")));
    // Every character a file name cannot carry becomes an underscore.
    dlg->SetSnapshot(bmp.data(), bmp.size(), kTime, "a\\b:c/d*e?f\"g<h>i|j");
    EXPECT_EQ(dlg->CaptureBaseName(), "a_b_c_d_e_f_g_h_i_j_20110309_220509");
    // A name too long for one file-name component is shortened.
    dlg->SetSnapshot(bmp.data(), bmp.size(), kTime, QString(300, QChar(u'가')));
    ASSERT_TRUE(dlg->SaveJpeg()) << dlg->SaveError().toStdString();
    EXPECT_LE(QFile::encodeName(QFileInfo(dlg->SavedPath()).fileName()).size(), 255);
}

TEST_F(SnapShotTest, SavedJpegDecodesBackToThePictureWithoutText) {
    ASSERT_TRUE(dlg->SaveJpeg());
    const QImage saved(dlg->SavedPath());
    ASSERT_EQ(saved.size(), QSize(352, 240));
    // JPEG is lossy, so the test compares the mean difference instead of exact pixels. With no box
    // ticked, no text may be drawn.
    EXPECT_LT(MeanDifference(saved.convertToFormat(QImage::Format_RGB32), TestPicture(352, 240)), 4.0);
}

TEST_F(SnapShotTest, ChosenLinesAreDrawnAtTheirPlacesInTheTextHeight) {
    EXPECT_EQ(CSnapShotDlg::CaptureTextHeight(480), 15);
    EXPECT_EQ(CSnapShotDlg::CaptureTextHeight(1080), 27);
    // The height grows with the picture but does not drop below 15: a 240-row picture gets the
    // same 15 as a 480-row one.
    EXPECT_EQ(CSnapShotDlg::CaptureTextHeight(240), 15);
    const QImage plain = TestPicture(352, 240);
    EXPECT_EQ(dlg->ComposeCapture(), plain);  // no box ticked: no text
    auto changedRows = [&](const QImage& img) {
        std::vector<int> rows;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != plain.pixel(x, y)) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    };
    // The ticks take effect only after OnOK. The name is drawn on the first line, starting at row
    // 2, so with a text height of 15 its rows lie in 2..18.
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_NAME);
    dlg->OnOK();
    auto rows = changedRows(dlg->ComposeCapture());
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 2);
    EXPECT_LE(rows.back(), 2 + 15 + 1);  // the shadow reaches one pixel lower
    // Unticking the name makes the time take the first place, one line lower at row 16, so a
    // line's place depends on its order and not on the lines drawn above it.
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_NAME);
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_TIME);
    dlg->OnOK();
    rows = changedRows(dlg->ComposeCapture());
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 16);
    EXPECT_LE(rows.back(), 16 + 15 + 1);
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_TIME);
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_DESC);
    dlg->DescriptionEdit()->setPlainText("Front door");
    dlg->OnOK();
    EXPECT_EQ(dlg->m_strDesc, "Front door");
    rows = changedRows(dlg->ComposeCapture());
    ASSERT_FALSE(rows.empty());
    // The description goes on the bottom line: at least at row 240 - 15 + 1 = 226.
    EXPECT_GE(rows.front(), 240 - 15 + 1);
}

TEST_F(SnapShotTest, DescriptionEditFollowsItsBoxAndUntickedTextIsNotUsed) {
    // OnInitDialog sets up the controls from the unticked state, which leaves the description edit
    // disabled.
    dlg->OnInitDialog();
    EXPECT_FALSE(dlg->DescriptionEdit()->isEnabled());
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_DESC);
    EXPECT_TRUE(dlg->DescriptionEdit()->isEnabled());
    // Bitmap 1103 shows a ticked box and 1101 an unticked one.
    EXPECT_EQ(dlg->CheckButton(CSnapShotDlg::IDC_SHOW_DESC)->CurrentBitmapId(), 1103u);
    dlg->DescriptionEdit()->setPlainText(QString(150, QLatin1Char('x')));
    // The edit keeps at most 100 characters, so 150 characters are cut to 100.
    EXPECT_EQ(dlg->DescriptionEdit()->toPlainText().size(), 100);
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_DESC);
    EXPECT_FALSE(dlg->DescriptionEdit()->isEnabled());
    EXPECT_EQ(dlg->CheckButton(CSnapShotDlg::IDC_SHOW_DESC)->CurrentBitmapId(), 1101u);
    dlg->OnOK();
    EXPECT_FALSE(dlg->m_bShowDesc);
    // Text in an unticked box is discarded when OnOK commits.
    EXPECT_TRUE(dlg->m_strDesc.isEmpty());
}

TEST_F(SnapShotTest, FolderTestAndTheRefusalKeepTheCaptureDialogOpen) {
    EXPECT_TRUE(CSnapShotDlg::IsFolderWritable());
    dlg->m_bCapture = TRUE;
    dlg->OnInitDialog();
    // Capture mode is 40 pixels taller than print mode (481) because of the folder row.
    EXPECT_EQ(dlg->size(), QSize(400, 521));
    EXPECT_EQ(dlg->pos(), QPoint(512 - 200, 384 - 260));
    dlg->OnOK();
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_TRUE(notifier.boxes.empty());

    // This dialog is initialised while the folder still exists, which shows that the folder is
    // checked when OnOK runs. A refusal shows one OK box and leaves the dialog open.
    CSnapShotDlg refused(parent.get(), &notifier, &services);
    refused.m_bCapture = TRUE;
    refused.OnInitDialog();
    g_strSaveFolder = dir.filePath("missing");
    EXPECT_FALSE(CSnapShotDlg::IsFolderWritable());
    refused.OnOK();
    EXPECT_NE(refused.result(), IDOK);
    ASSERT_EQ(notifier.boxes.size(), 1u);
    EXPECT_EQ(notifier.boxes[0].title, "Screen Capture");
    EXPECT_EQ(notifier.boxes[0].lines, QStringList({"No write permission to the folder."}));
    EXPECT_EQ(notifier.boxes[0].buttons, DWORD(MB_OK));
    // A file is not a folder.
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    g_strSaveFolder = file.fileName();
    EXPECT_FALSE(CSnapShotDlg::IsFolderWritable());
    // geteuid comes from unistd.h. Root would pass the write check and make this case meaningless.
    if (::geteuid() != 0) {  // permission bits do not stop the superuser
        QDir(dir.path()).mkdir("ro");
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        g_strSaveFolder = dir.filePath("ro");
        EXPECT_FALSE(CSnapShotDlg::IsFolderWritable());
        // SaveJpeg repeats the folder check itself and reports it through SaveError.
        EXPECT_FALSE(dlg->SaveJpeg());
        EXPECT_EQ(dlg->SaveError(), "No write permission to the folder.");
    }
}

TEST_F(SnapShotTest, OnlyTheBrowserChangesTheCaptureFolder) {
    dlg->m_bCapture = TRUE;
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->PathEdit()->text(), dir.path());
    // A typed path is not committed by OnOK. It is used only as the browser's preselection.
    dlg->PathEdit()->setText("/somewhere/else");
    dlg->OnOK();
    EXPECT_EQ(g_strSaveFolder, dir.path());
    // An empty result from PickFolder means cancelled and leaves the folder unchanged.
    services.folder.clear();  // cancelled
    dlg->OnBrowse();
    EXPECT_EQ(services.preselected, "/somewhere/else");
    EXPECT_EQ(g_strSaveFolder, dir.path());
    QDir(dir.path()).mkdir("picked");
    services.folder = dir.filePath("picked");
    dlg->OnBrowse();
    // An accepted pick updates both the global and the path field.
    EXPECT_EQ(g_strSaveFolder, dir.filePath("picked"));
    EXPECT_EQ(dlg->PathEdit()->text(), dir.filePath("picked"));
}

TEST_F(SnapShotTest, PrintDialogLayoutAndFace) {
    dlg->OnInitDialog();
    // Print mode hides the path field and the browse button.
    EXPECT_EQ(dlg->size(), QSize(400, 481));
    EXPECT_EQ(dlg->pos(), QPoint(512 - 200, 384 - 240));
    EXPECT_TRUE(dlg->PathEdit()->isHidden());
    EXPECT_TRUE(dlg->BrowseButton()->isHidden());
    EXPECT_EQ(dlg->CheckButton(CSnapShotDlg::IDC_SHOW_TIME)->geometry(), QRect(182, 330, 15, 16));
    const QImage face = dlg->RenderFace();
    EXPECT_EQ(face.pixelColor(200, 20), QColor(0xD8, 0xD8, 0xD8));
    EXPECT_EQ(face.pixelColor(200, 435), QColor(0xC9, 0xC9, 0xC9));
    // The preview: the picture stretched into (23, 49), 354 x 240.
    const QColor block = face.pixelColor(23 + 354 * 3 / 8, 49 + 240 * 3 / 8);
    EXPECT_GT(block.red(), 200);
    EXPECT_LT(block.green(), 80);
}

TEST_F(SnapShotTest, PlacementOnPortraitAndLandscapePagesFitsThePage) {
    struct Case {
        QSize picture, page;
        QRect placed;
    };
    // A 720 x 480 picture on a landscape page gets height 4800 - 500 = 4300 and width 4300 * 1.5 =
    // 6450, centred at x 75 and placed at y 200. The too-tall and too-wide cases fall back to the
    // other dimension. On a page smaller than the margins, the picture fills the whole page.
    const Case cases[] = {
        {{720, 480}, {4800, 6600}, {0, (6600 - 3200) / 2, 4800, 3200}},        // portrait: page width
        {{720, 480}, {6600, 4800}, {(6600 - 6450) / 2, 200, 6450, 4300}},      // landscape: height - 500
        {{400, 2000}, {4800, 6600}, {(4800 - 1320) / 2, 0, 1320, 6600}},      // too tall: fit the height
        {{4000, 400}, {6600, 4800}, {0, 200, 6600, 660}},                      // too wide: fit the width
        {{720, 480}, {600, 400}, {0, 0, 600, 400}},                            // no room for the margins
    };
    for (const Case& c : cases) {
        const QRect r = CSnapShotDlg::PrintPlacement(c.picture, c.page);
        EXPECT_EQ(r, c.placed);
        // Every placement must lie inside the page.
        EXPECT_TRUE(QRect(QPoint(0, 0), c.page).contains(r));
    }
    // A picture with no width gives an empty placement.
    EXPECT_TRUE(CSnapShotDlg::PrintPlacement({0, 10}, {100, 100}).isEmpty());
}

TEST_F(SnapShotTest, PrintsToAPdfAndReportsACancelledDialog) {
    // The printer is still null here, so this stands for cancelling the printer chooser.
    EXPECT_FALSE(dlg->PrintSnapshot());  // cancelled
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("page.pdf"));
    services.printer = &printer;
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_NAME);
    dlg->OnCheck(CSnapShotDlg::IDC_SHOW_TIME);
    dlg->OnOK();
    ASSERT_TRUE(dlg->PrintSnapshot());
    QFile pdf(dir.filePath("page.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.contains("/Subtype /Image"));
    // The embedded image keeps the picture's 352 x 240 pixels, with the text drawn on top of it.
    EXPECT_TRUE(bytes.contains("/Width 352"));
    EXPECT_TRUE(bytes.contains("/Height 240"));
}

TEST(SnapShotImage, BrokenSnapshotsAreRefused) {
    testsupport::EnsureQtApp();
    // Null parent, notifier and services are enough for loading and saving.
    CSnapShotDlg dlg(nullptr, nullptr, nullptr);
    auto good = MakeSnapshotBmp(TestPicture(16, 8));
    EXPECT_TRUE(dlg.SetSnapshot(good.data(), good.size(), 0, "x"));
    EXPECT_TRUE(dlg.SetSnapshot(good.data(), 0, 0, "x"));  // size from its header
    EXPECT_EQ(dlg.Picture().pixelColor(4, 2), TestPicture(16, 8).pixelColor(4, 2));
    struct Break {
        const char* what;
        std::function<void(std::vector<BYTE>&)> mend;
        size_t size;
    };
    const Break breaks[] = {
        {"truncated", [](std::vector<BYTE>&) {}, good.size() - 1},
        {"not BM", [](std::vector<BYTE>& b) { b[0] = 'X'; }, good.size()},
        {"8 bits", [](std::vector<BYTE>& b) { b[28] = 8; }, good.size()},
        {"compressed", [](std::vector<BYTE>& b) { b[30] = 1; }, good.size()},
        {"huge", [](std::vector<BYTE>& b) { b[19] = 0x7F; }, good.size()},
        {"no width", [](std::vector<BYTE>& b) { b[18] = 0; }, good.size()},
        {"pixels past the end", [](std::vector<BYTE>& b) { b[10] = 200; }, good.size()},
        {"header", [](std::vector<BYTE>&) {}, 20},
    };
    // Each case copies the good buffer and changes one byte or passes a shorter size. Each must be
    // refused, and SaveJpeg must fail after the refusal.
    for (const Break& b : breaks) {
        auto bad = good;
        b.mend(bad);
        EXPECT_FALSE(dlg.SetSnapshot(bad.data(), b.size, 0, "x")) << b.what;
        EXPECT_FALSE(dlg.SaveJpeg()) << b.what;
    }
    EXPECT_FALSE(dlg.SetSnapshot(nullptr, 0, 0, "x"));
}

}  // namespace
