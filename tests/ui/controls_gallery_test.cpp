// Lays the skinned controls out as the main window places them and checks the
// composed picture; with LUMIVO_SHOT_DIR set it also saves the pictures for
// looking the skins over.
#include <gtest/gtest.h>

#include <QPainter>
#include <cstdlib>
#include <memory>

#include "support/QtTestApp.h"
#include "ui/controls/BitComboBox.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/BitmapSlider.h"
#include "ui/controls/ChkButton.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/MyScrollBar.h"
#include "ui/controls/PathBackground.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/SkinDraw.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/MsgDlg.h"
#include "ui/dialogs/SnapShotDlg.h"
#include "support/FakeHost.h"
#include "support/SnapshotBmp.h"

namespace {

// The window's own background as its painting lays it: bars, column, separators.
class FakeMainWindow : public QWidget {
protected:
    // Paints the main window's background in layers. First comes a 0x535353 base, then a 0x767676
    // band between the 92-pixel top bar and the 74-pixel bottom bar. A black area is filled from x
    // 294 to the right edge. The bar, logo, separator, column and timeline bitmaps are drawn on
    // top.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width(), h = height();
        p.fillRect(rect(), lumivo::ColorFromRef(0x535353));
        // For a 768-high window the band covers rows 92 to 693, which is 768 - 92 - 74 = 602 rows.
        p.fillRect(QRect(0, 92, w, h - 92 - 74), lumivo::ColorFromRef(0x767676));
        // The black area runs down to the window's bottom. Bitmap 130 is drawn over the last 74
        // rows after it, so the black only shows in the middle band.
        p.fillRect(QRect(294, 92, w - 294, h - 92), Qt::black);
        p.drawImage(QRect(0, 0, w, 92), lumivo::LoadSkinBitmap(129));
        p.drawImage(QRect(0, h - 74, w, 74), lumivo::LoadSkinBitmap(130));
        p.drawImage(QPoint(9, 10), lumivo::LoadSkinBitmap(132));
        // Separators go in the two-pixel gaps between buttons. For example, the button at 295 is
        // 47 wide and ends at 341, the separator is at 342, and the next button starts at 344.
        for (int x : {342, 389, 439, 488, 638, 681})
            p.drawImage(QPoint(x, 50), lumivo::LoadSkinBitmap(136));
        p.drawImage(QRect(12, 92, 277, h - 172), lumivo::LoadSkinBitmap(153));
        p.drawImage(QPoint(293, h - 64), lumivo::LoadSkinBitmap(174));
    }
};

// placeFirst decides whether setGeometry runs before or after SetBitmap. When placeFirst is false,
// a null rect skips placement, so the button keeps the size it has after SetBitmap.
CSimpleButton* Button(QWidget* parent, UINT id, int states, QRect at, bool placeFirst = false) {
    auto* b = new CSimpleButton(parent);
    if (placeFirst)
        b->setGeometry(at);
    b->SetBitmap(id, states);
    if (!placeFirst && !at.isNull())
        b->setGeometry(at);
    return b;
}

// Saves only when LUMIVO_SHOT_DIR is set. The save result is not checked, so a bad directory does
// not fail the test.
void Save(const QImage& img, const char* name) {
    if (const char* dir = std::getenv("LUMIVO_SHOT_DIR"))
        img.save(QString::fromLocal8Bit(dir) + "/" + name);
}

TEST(ControlsGallery, MainWindowSkinsComposeIntoOneWindow) {
    testsupport::EnsureQtApp();
    FakeMainWindow win;
    win.setFont(lumivo::UiFont(12));
    win.resize(1024, 768);
    // Positions are written from the window's edges. For example, right - 58 is 966 for the first
    // caption button.
    const int right = 1024, bottom = 768;
    Button(&win, 135, 4, QRect(right - 58, 12, 13, 13));
    Button(&win, 134, 4, QRect(right - 41, 12, 13, 13));
    Button(&win, 133, 4, QRect(right - 24, 12, 13, 13));
    Button(&win, 140, 4, QRect(295, 50, 47, 31));
    Button(&win, 216, 4, QRect(344, 50, 45, 31));
    Button(&win, 138, 4, QRect(391, 50, 48, 31));
    Button(&win, 142, 4, QRect(441, 50, 47, 31));
    auto* sound = Button(&win, 143, 4, QRect(490, 50, 43, 31));
    // This button is checked, and the later pixel check expects its third frame. The frames are 41
    // wide, so that frame starts at x 82 in the strip.
    auto* deint = Button(&win, 139, 4, QRect(640, 50, 41, 31));
    deint->m_bChecked = TRUE;
    Button(&win, 141, 4, QRect(700, 50, 39, 31));
    Button(&win, 137, 4, QRect(right - 43, 47, 32, 30));
    auto* slider = new CBitmapSlider(&win);
    slider->SetBitmapChannel(145, 146);
    slider->SetBitmapThumb(150, 149, 0xFF00FF);
    slider->SetRange(0, 100);
    slider->SetPos(50);
    slider->SetMargin(0, 0, 3, 0);
    slider->setGeometry(530, 58, 106, 16);
    (void)sound;
    // Left column: the Play List panel open.
    auto* tab1 = Button(&win, 151, 1, QRect(13, 93, 275, 28));
    tab1->SetButtonText("  Play List");
    auto* list = new CBitmapListBox(&win);
    // The height is 768 - 257 = 511, so the list ends at y 632, exactly where the Time Search tab
    // at bottom - 136 begins.
    list->setGeometry(13, 121, 275, bottom - 257);
    list->SetRowColor(0x444444);
    list->setFont(lumivo::UiFont(12));
    for (int i = 1; i <= 6; ++i)
        list->AddString(QString("/media/card/ch1/2011030%1/%2.dat").arg(i).arg(i * 10));
    list->SetCurSel(2);
    // placeFirst is true here, so the 18×13 rect is applied before the bitmap is set.
    Button(&win, 219, 4, QRect(262, 100, 18, 13), true);
    auto* tab3 = Button(&win, 151, 1, QRect(13, bottom - 136, 275, 28));
    tab3->SetButtonText("  Time Search");
    auto* tab2 = Button(&win, 151, 1, QRect(13, bottom - 108, 275, 28));
    tab2->SetButtonText("  Event Search");
    // Timeline controls in the bottom bar.
    Button(&win, 168, 4, QRect(324, bottom - 37, 4, 8));
    Button(&win, 169, 4, QRect(923, bottom - 37, 4, 8));
    Button(&win, 171, 4, QRect(right - 81, bottom - 61, 27, 51));
    Button(&win, 172, 4, QRect(right - 49, bottom - 61, 27, 26));
    Button(&win, 173, 4, QRect(right - 49, bottom - 35, 27, 26));
    win.show();
    const QImage shot = win.grab().toImage();
    Save(shot, "main_window.png");
    // Each button shows its normal picture, the checked one its hover picture.
    const QImage capture = lumivo::LoadSkinBitmap(138);
    // Pixel (415, 70) of the shot must equal pixel (24, 20) of the bitmap, which lies in its first
    // 48-pixel frame, the normal picture.
    EXPECT_EQ(shot.pixelColor(391 + 24, 50 + 20), capture.pixelColor(24, 20));
    const QImage deinterlace = lumivo::LoadSkinBitmap(139);
    EXPECT_EQ(shot.pixelColor(640 + 5, 50 + 28), deinterlace.pixelColor(2 * 41 + 5, 28));
    // The OSD button is wider than its 32-pixel picture: stretched, not cut.
    const QImage osd = lumivo::LoadSkinBitmap(141);
    // The alpha bits are masked off so that only the colour is compared. Column 38 of the 39-wide
    // button must match column 31, the last column of the 32-pixel picture.
    EXPECT_EQ(shot.pixelColor(700 + 38, 50 + 15).rgb() & 0xFFFFFF, osd.pixelColor(31, 15).rgb() & 0xFFFFFF);
}

TEST(ControlsGallery, PanelsDialogsAndLists) {
    testsupport::EnsureQtApp();
    QWidget panel;
    panel.resize(600, 420);
    // Auto-filled with 0x535353 through the palette, so the grabbed panel has the same background
    // as the window.
    panel.setAutoFillBackground(true);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, lumivo::ColorFromRef(0x535353));
    panel.setPalette(pal);
    panel.setFont(lumivo::UiFont(12));
    auto* path = new CPathBackground(&panel);
    path->setGeometry(10, 10, 255, 23);
    path->SetPathText("Search Path");
    auto* search = new CSimpleButton(&panel);
    search->SetBitmap(205, 4);
    search->move(10, 40);
    search->SetButtonText("               Search");
    auto* combo = new CBitComboBox(&panel);
    combo->SetDefaultSkin(true);
    combo->setGeometry(10, 90, 120, 23);
    for (const char* s : {"Event Alarm", "Event Tampering", "Motion Detacting"})
        combo->AddString(s);
    auto* narrow = new CBitComboBox(&panel);
    narrow->SetDefaultSkin(false);
    narrow->setGeometry(140, 90, 50, 23);
    narrow->AddString("12");
    auto* today = new CSimpleButton(&panel);
    today->SetBitmap(204, 4);
    today->move(200, 90);
    auto* results = new CMultiLineListBox(&panel);
    results->setGeometry(10, 125, 255, 150);
    // Each item has a two-line time range and a kind label. Each row is given 44 pixels so both
    // lines fit.
    results->AddItem("2011-03-09 22:05:09\n~ 2011-03-09 22:06:10", "Motion Detacting", 0xFFFFFF, 0x535353, 0);
    results->AddItem("2011-03-09 22:15:00\n~ 2011-03-09 22:15:40", "Event Alarm", 0xFFFFFF, 0x535353, 1);
    results->SetItemHeight(0, 44);
    results->SetItemHeight(1, 44);
    results->SetCurSel(1);
    auto* bar = new CMyScrollBar(&panel);
    bar->setGeometry(300, 10, 15, 200);
    // A range of 0 to 20, a page of 10 and a position of 5 put the thumb partway down the bar.
    bar->SetScrollRange(0, 20);
    bar->SetPageSize(10);
    bar->SetPos(5);
    auto* timeline = new QWidget(&panel);
    timeline->setGeometry(330, 10, 60, 80);
    timeline->setAutoFillBackground(true);
    QPalette tpal = timeline->palette();
    tpal.setColor(QPalette::Window, lumivo::ColorFromRef(0x767676));
    timeline->setPalette(tpal);
    // Three boxes, 24 pixels apart: checked, unchecked and checked. Only the first is highlighted.
    for (int i = 0; i < 3; ++i) {
        auto* box = new CChkButton(timeline);
        box->setGeometry(2, 2 + i * 24, 16, 20);
        box->SetCheck(i != 1);
        box->m_bHighlight = i == 0;
    }
    panel.show();
    // The popup is opened before the grab so that RenderList has a list to draw.
    combo->showPopup();
    const QImage shot = panel.grab().toImage();
    Save(shot, "panel.png");
    const QImage list = combo->RenderList();
    ASSERT_FALSE(list.isNull());
    Save(list, "combo_list.png");
    combo->hidePopup();
    // The three states are drawn side by side, each in its own 20-pixel slot of the 60×200 image.
    QImage bars(3 * 20, 200, QImage::Format_RGB32);
    bars.fill(Qt::black);
    {
        QPainter p(&bars);
        for (int s = 0; s < 3; ++s)
            p.drawImage(s * 20, 0, bar->Render(s));
    }
    Save(bars, "scroll_bar_states.png");

    CMsgDlg msg(&panel);
    msg.m_strTitle = "Success";
    msg.m_arrLines = {"The picture was saved:", "/home/user/Pictures/Cam_1_A_20110309_220509_00.jpg"};
    msg.m_dwButtons = MSGDLG_OPEN_FOLDER | MSGDLG_CLOSE;
    // OnInitDialog is called directly instead of running the dialog modally. show() then gives
    // grab() a visible widget.
    msg.OnInitDialog();
    msg.show();
    Save(msg.grab().toImage(), "message_box.png");
    CAboutDlg about(&panel);
    about.OnInitDialog();
    about.show();
    Save(about.grab().toImage(), "about_box.png");
    // Pixel (110, 21) lies inside the path background at 10..264 × 10..32 and must be (57, 57,
    // 57).
    EXPECT_EQ(shot.pixelColor(10 + 100, 10 + 11), QColor(57, 57, 57));

    // The capture dialog with a picture.
    testsupport::FakeNotifier notifier;
    // The global save folder is set for the capture dialog and cleared at the end so later tests
    // do not see it.
    g_strSaveFolder = "/tmp";
    CSnapShotDlg snap(&panel, &notifier, nullptr);
    QImage picture(352, 240, QImage::Format_RGB888);
    picture.fill(QColor(40, 90, 140));
    QPainter(&picture).fillRect(QRect(100, 60, 150, 100), QColor(200, 180, 60));
    // The picture is a blue field with a yellow block, encoded by MakeSnapshotBmp. SetSnapshot
    // must accept the bytes before the dialog is set up.
    const std::vector<BYTE> bmp = testsupport::MakeSnapshotBmp(picture);
    ASSERT_TRUE(snap.SetSnapshot(bmp.data(), bmp.size(), 0, "Cam 1"));
    snap.m_bCapture = TRUE;
    snap.OnInitDialog();
    // Runs the show-name check box handler after init, so the saved picture reflects that state.
    snap.OnCheck(CSnapShotDlg::IDC_SHOW_NAME);
    snap.show();
    Save(snap.grab().toImage(), "capture_dialog.png");
    g_strSaveFolder.clear();
}

}  // namespace
