/*
 * Tests drive CMsgDlg and CAboutDlg directly under a parent widget placed at (100,50) and sized
 * 1024x768. Each test constructs a dialog and calls OnInitDialog to lay it out. It then checks
 * button geometry, pixels of the painted face from RenderFace, or the result left by clicking a
 * button or sending mouse events. The last test goes through IMessageNotifier to a FakeNotifier,
 * which records the calls instead of showing modal boxes.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <map>
#include <memory>

#include "support/FakeHost.h"
#include "support/QtTestApp.h"
#include "ui/controls/PopupButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/SkinDraw.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/MsgDlg.h"

namespace {

// One button as a set should show it: its caption, its rectangle in dialog coordinates and the
// dialog result its click leaves.
struct Shown {
    QString text;
    QRect place;
    int result;  // of pressing it
};

// A button flag combination and, keyed by control id, the buttons it must show; any of the ids 1,
// 2 and 1063 missing from the map must be hidden.
struct ButtonSet {
    DWORD flags;
    std::map<int, Shown> buttons;
};

// Ids 1063 and 1 are separate controls: OK and Yes use 1063, Open Folder uses 1, and No and Close
// both use 2 with IDCANCEL.
const ButtonSet kSets[] = {
    {MB_OK, {{1063, {"OK", QRect(495, 145, 70, 26), IDOK}}}},
    {MB_YESNO, {{1063, {"Yes", QRect(420, 145, 70, 26), IDOK}}, {2, {"No", QRect(495, 145, 70, 26), IDCANCEL}}}},
    {MSGDLG_OPEN_FOLDER, {{1, {"Open Folder", QRect(390, 145, 100, 26), IDOK}}}},
    {MSGDLG_CLOSE, {{2, {"Close", QRect(495, 145, 70, 26), IDCANCEL}}}},
    {MSGDLG_OPEN_FOLDER | MSGDLG_CLOSE,
     {{1, {"Open Folder", QRect(390, 145, 100, 26), IDOK}}, {2, {"Close", QRect(495, 145, 70, 26), IDCANCEL}}}},
};

class DialogTest : public ::testing::Test {
protected:
    // The Qt application must exist before any QWidget is made; the parent's centre at (612,434)
    // is what the centring checks below derive from.
    void SetUp() override {
        testsupport::EnsureQtApp();
        parent = std::make_unique<QWidget>();
        parent->setGeometry(100, 50, 1024, 768);
    }
    std::unique_ptr<QWidget> parent;
};

TEST_F(DialogTest, MessageBoxButtonSetsAndTheirResults) {
    for (const ButtonSet& set : kSets) {
        SCOPED_TRACE(set.flags);
        // A fresh dialog for each press, since one click ends it; 1056 stands for the title-bar
        // close button, reached through CloseButton rather than Button.
        for (int press : {1, 2, 1063, 1056}) {
            CMsgDlg dlg(parent.get());
            dlg.m_dwButtons = set.flags;
            dlg.OnInitDialog();
            for (int id : {1, 2, 1063}) {
                const auto it = set.buttons.find(id);
                CPopupButton* b = dlg.Button(id);
                EXPECT_EQ(!b->isHidden(), it != set.buttons.end()) << id;
                if (it == set.buttons.end())
                    continue;
                EXPECT_EQ(b->Text(), it->second.text);
                EXPECT_EQ(b->geometry(), it->second.place);
            }
            EXPECT_EQ(dlg.CloseButton()->geometry(), QRect(554, 15, 13, 13));
            const auto it = set.buttons.find(press);
            // Pressing a button the set hides is skipped, but the close button is pressed for
            // every set.
            if (press != 1056 && it == set.buttons.end())
                continue;
            if (press == 1056)
                dlg.CloseButton()->click();
            else
                dlg.Button(press)->click();
            // The close button yields IDCANCEL whatever buttons are shown.
            EXPECT_EQ(dlg.Result(), press == 1056 ? IDCANCEL : it->second.result) << press;
            EXPECT_EQ(dlg.result(), dlg.Result());
        }
    }
}

TEST_F(DialogTest, MessageBoxIsCentredOnItsParentAndPaintsItsFace) {
    CMsgDlg dlg(parent.get());
    dlg.m_strTitle = "Success";
    dlg.m_arrLines = {"Saved to", "/home/user/Pictures/Cam_1_A_20110309_220509_00.jpg"};
    dlg.m_dwButtons = MSGDLG_OPEN_FOLDER | MSGDLG_CLOSE;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.size(), QSize(580, 183));
    // Centred on the parent: x = 612 - 580/2 = 322, y = 434 - 183/2 = 434 - 91 = 343.
    EXPECT_EQ(dlg.pos(), QPoint(100 + 512 - 290, 50 + 384 - 91));
    const QImage face = dlg.RenderFace();
    EXPECT_EQ(face.pixelColor(300, 10), lumivo::ColorFromRef(0xD8D8D8));
    EXPECT_EQ(face.pixelColor(300, 120), QColor(Qt::white));
    EXPECT_EQ(face.pixelColor(300, 134), lumivo::ColorFromRef(0xC9C9C9));
    // Points on the one-pixel black frame, including both corners and the middles of the left and
    // bottom edges.
    for (QPoint frame : {QPoint(1, 1), QPoint(579, 182), QPoint(0, 90), QPoint(577, 90), QPoint(300, 180)})
        EXPECT_EQ(face.pixelColor(frame), QColor(Qt::black)) << frame.x() << "," << frame.y();
    // Counts a region as written on if any pixel in [left,right) x [top,bottom) has lightness
    // below 0xA0.
    auto inked = [&](int top, int bottom, int left = 23, int right = 534) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (face.pixelColor(x, y).lightness() < 0xA0)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(16, 36, 23, 223));  // title
    // Text lines sit 20 pixels apart from y 63, so two lines fill 63 to 103 and nothing may be
    // drawn below.
    EXPECT_TRUE(inked(63, 83));          // line 0
    EXPECT_TRUE(inked(83, 103));         // line 1
    EXPECT_FALSE(inked(103, 123));       // no line 2
}

TEST_F(DialogTest, AboutBoxTextsPlaceAndButtons) {
    CAboutDlg dlg(parent.get());
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.size(), QSize(400, 183));
    // The narrower box centres at x = 612 - 200 = 412 with the same y as the message box.
    EXPECT_EQ(dlg.pos(), QPoint(100 + 512 - 200, 50 + 384 - 91));
    EXPECT_EQ(CAboutDlg::TitleText(), "About Lumivo");
    EXPECT_EQ(CAboutDlg::VersionText(), "Lumivo v1.00_121202");
    EXPECT_FALSE(CAboutDlg::MakerText().isEmpty());
    EXPECT_EQ(dlg.OkButton()->geometry(), QRect(315, 145, 70, 26));
    EXPECT_EQ(dlg.OkButton()->Text(), "OK");
    EXPECT_EQ(dlg.CloseButton()->geometry(), QRect(374, 15, 13, 13));
    const QImage face = dlg.RenderFace();
    EXPECT_EQ(face.pixelColor(390, 10), lumivo::ColorFromRef(0xD8D8D8));
    EXPECT_EQ(face.pixelColor(393, 134), lumivo::ColorFromRef(0xC9C9C9));
    EXPECT_EQ(face.pixelColor(395, 134), QColor(Qt::white));  // the separator stops at 394
    dlg.OkButton()->click();
    EXPECT_EQ(dlg.Result(), IDOK);
    // A second box, because the first one already holds IDOK from its OK click.
    CAboutDlg other(parent.get());
    other.OnInitDialog();
    other.CloseButton()->click();
    EXPECT_EQ(other.Result(), IDCANCEL);
}

TEST_F(DialogTest, AboutBoxDragsByItsTitleBandOnly) {
    CAboutDlg dlg(parent.get());
    dlg.OnInitDialog();
    const QPoint start = dlg.pos();
    // Sends a left press, a move and a release in dialog coordinates, with global positions offset
    // from the dialog's starting place.
    auto drag = [&](QPoint from, QPoint by) {
        const QPoint g = start + from;
        QMouseEvent down(QEvent::MouseButtonPress, from, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &down);
        QMouseEvent move(QEvent::MouseMove, from + by, g + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, from + by, g + by, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &up);
    };
    drag(QPoint(150, 100), QPoint(30, 20));  // below the band: nothing
    EXPECT_EQ(dlg.pos(), start);
    drag(QPoint(150, 20), QPoint(30, 20));
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
}

// FakeNotifier returns its preset answer from ShowMsgDlg and logs each call in boxes, while
// ShowAboutBox only bumps aboutShown, so the about box adds no entry.
TEST(MessageSeam, FakeNotifierStandsInForTheModalBoxes) {
    testsupport::FakeNotifier fake;
    IMessageNotifier& notifier = fake;
    fake.answer = IDOK;
    EXPECT_EQ(notifier.ShowMsgDlg("Success", {"a", "b"}, MSGDLG_OPEN_FOLDER | MSGDLG_CLOSE), IDOK);
    notifier.ShowAboutBox();
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].lines, QStringList({"a", "b"}));
    EXPECT_EQ(fake.aboutShown, 1);
}

}  // namespace
