/*
 * Exercises the two list controls of the window: CBitmapListBox, the play list, and
 * CMultiLineListBox, the search result list. The play list tests drive selection by mouse and
 * keys, removal of the current row by right click with a message to the owner, repaints of changed
 * rows only, and the colours of each row's pixels. The result list tests check item records and
 * heights and the layout of one drawn item. They also cover a lazy ItemSource that builds rows
 * only when asked and must look and behave exactly like the same rows given as items.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <memory>

#include "support/MessageRecorder.h"
#include "support/QtTestApp.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/SkinDraw.h"

namespace {

using testsupport::MessageRecorder;

// Records every row handed to InvalidateRow before passing it on, so a test can see which rows
// RedrawSelection repaints.
class RecordingList : public CBitmapListBox {
public:
    using CBitmapListBox::CBitmapListBox;
    std::vector<int> invalidated;

protected:
    void InvalidateRow(int row) override {
        invalidated.push_back(row);
        CBitmapListBox::InvalidateRow(row);
    }
};

class PlayListTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        // LastRedrawnRow is reached through the class, not an instance, so it carries over between
        // tests; resetting it makes each test's first RedrawSelection a call that only remembers.
        CBitmapListBox::ResetLastRedrawnRow();
        owner = std::make_unique<MessageRecorder>();
        owner->resize(400, 400);
        list = new RecordingList(owner.get());
        list->setGeometry(13, 121, 275, 200);
        // The unselected row fill, checked pixel by pixel in RowColoursIconAndText.
        list->SetRowColor(0x444444);
        for (const char* path : {"/card/a/1.dat", "/card/a/2.dat", "/card/b/10.dat"})
            list->AddString(path);
        owner->show();
        // Drains whatever the owner recorded during setup, so later Take calls count only the
        // messages a test causes.
        owner->Take();
    }

    // Press then release on the viewport through sendEvent, so the list has reacted before Click
    // returns; the release carries no held buttons.
    void Click(Qt::MouseButton button, QPoint at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), button, button,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), button, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &up);
    }

    std::unique_ptr<MessageRecorder> owner;
    RecordingList* list = nullptr;
};

TEST_F(PlayListTest, CurrentRowFollowsClicksAndTheKeyboard) {
    EXPECT_EQ(list->m_nCurSel, -1);
    Click(Qt::LeftButton, QPoint(50, 25));  // the second row (20 pixels each)
    // m_nCurSel and GetCurSel must agree after each input, whether it comes from a click or a key.
    EXPECT_EQ(list->m_nCurSel, 1);
    EXPECT_EQ(list->GetCurSel(), 1);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Key events go to the list itself, unlike the clicks, which go to its viewport.
    QCoreApplication::sendEvent(list, &down);
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_EQ(list->m_nCurSel, 2);
    // Below the last row picks the last row; above all rows picks none.
    Click(Qt::LeftButton, QPoint(0, 0));
    // With rows 20 pixels tall, y 0 is row 0, and y 180 lies below the third row (y 40 to 59) yet
    // still selects row 2.
    EXPECT_EQ(list->m_nCurSel, 0);
    Click(Qt::LeftButton, QPoint(50, 180));
    EXPECT_EQ(list->m_nCurSel, 2);
    EXPECT_EQ(list->GetCurSel(), 2);
    // A negative y gives -1, and y 59 is the last pixel of row 2.
    EXPECT_EQ(list->ItemFromPoint(QPoint(50, -5)), -1);
    EXPECT_EQ(list->ItemFromPoint(QPoint(50, 59)), 2);
}

TEST_F(PlayListTest, RightClickRemovesTheCurrentRowAndTellsTheWindow) {
    list->SetCurSel(1);
    Click(Qt::RightButton, QPoint(50, 5));  // wherever the pointer is, the current row goes
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetText(0), "/card/a/1.dat");
    EXPECT_EQ(list->GetText(1), "/card/b/10.dat");
    // Removing row 1 of three makes row 0 current.
    EXPECT_EQ(list->m_nCurSel, 0);
    EXPECT_EQ(list->GetCurSel(), 0);
    auto msgs = owner->Take();
    ASSERT_EQ(msgs.size(), 1u);
    // One message, with both parameters zero; MessageEventType pins the Qt event type that carries
    // it.
    EXPECT_EQ(msgs[0].message, int(WM_PLAYLIST_ITEM_REMOVED));
    EXPECT_EQ(msgs[0].wParam, 0);
    EXPECT_EQ(msgs[0].lParam, 0);
    EXPECT_EQ(MessageEventType(WM_PLAYLIST_ITEM_REMOVED), QEvent::Type(5591));

    // Down to the last row: nothing current, nothing selected, still told.
    Click(Qt::RightButton, QPoint(50, 5));
    // The second and third clicks empty the list, each still posting one message.
    Click(Qt::RightButton, QPoint(50, 5));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->m_nCurSel, -1);
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(owner->Take().size(), 2u);

    // No current row, or one that no longer exists: nothing happens.
    Click(Qt::RightButton, QPoint(50, 5));
    list->AddString("/card/c/3.dat");
    list->SetCurSel(-1);
    // A current index past the single remaining row must remove nothing and post nothing.
    list->m_nCurSel = 4;
    Click(Qt::RightButton, QPoint(50, 5));
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_TRUE(owner->Take().empty());
}

TEST_F(PlayListTest, RedrawSelectionRepaintsThePreviousAndTheNewRowOnly) {
    list->m_nCurSel = 0;
    list->RedrawSelection();  // the first call remembers, repaints nothing
    EXPECT_TRUE(list->invalidated.empty());
    EXPECT_EQ(CBitmapListBox::LastRedrawnRow(), 0);
    list->m_nCurSel = 2;  // as the playback panel moves on
    list->RedrawSelection();
    // The old row 0 is repainted before the new row 2, and nothing between them.
    EXPECT_EQ(list->invalidated, (std::vector<int>{0, 2}));
    list->invalidated.clear();
    list->RedrawSelection();
    // The selection is unchanged since the last call, so nothing is repainted.
    EXPECT_TRUE(list->invalidated.empty());
}

TEST_F(PlayListTest, RowColoursIconAndText) {
    list->SetCurSel(1);
    const QImage shown = list->viewport()->grab().toImage();
    const QColor blue = lumivo::ColorFromRef(0xFF9900);
    const QColor row = lumivo::ColorFromRef(0x444444);
    // Unselected rows 0x444444; the selected row blue in a black frame.
    EXPECT_EQ(shown.pixelColor(200, 1), row);
    EXPECT_EQ(shown.pixelColor(200, 20), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(0, 30), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(200, 39), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(200, 30), blue);
    EXPECT_EQ(shown.pixelColor(200, 45), row);
    // Below the rows the erase colour.
    EXPECT_EQ(shown.pixelColor(200, 150), lumivo::ColorFromRef(0x767676));
    // The icon at (3, top + 2), white transparent.
    const QImage icon = lumivo::LoadSkinBitmap(CBitmapListBox::IDB_ROW_ICON);
    // White in the icon's corner is its transparent colour, so the row's own colour shows at (3,
    // 2) where the icon is drawn.
    EXPECT_EQ(icon.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(3, 2), row);
    // An inner pixel, offset (9, 8) from the icon's origin at (3, 2), must equal the bitmap's own
    // pixel.
    EXPECT_EQ(shown.pixelColor(3 + 9, 2 + 8), icon.pixelColor(9, 8));
    // White text from x 29.
    int white = 0;
    // Counts bright pixels in row 0's text band; more than twenty shows text was drawn there from
    // x 29 on.
    for (int x = 29; x < 200; ++x)
        for (int y = 4; y < 18; ++y)
            white += shown.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 20);
}

class ResultListTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<QWidget>();
        list = new CMultiLineListBox(owner.get());
        list->setGeometry(23, 419, 255, 258);
        owner->resize(400, 700);
        owner->show();
    }
    std::unique_ptr<QWidget> owner;
    CMultiLineListBox* list = nullptr;
};

// Rows of an image holding any pixel of a colour, from x 25 on.
std::vector<int> RowsWith(const QImage& img, const std::function<bool(const QColor&)>& match) {
    std::vector<int> rows;
    // The inner loop breaks at the first match, so each y appears once; starting at x 25 keeps the
    // icon out of the count.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 25; x < img.width(); ++x)
            if (match(img.pixelColor(x, y))) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(ResultListTest, ItemsKeepTheirRecordAndHeight) {
    // AddItem returns the new row's index and stores its fifth argument as the row's record.
    const int r0 = list->AddItem("2011-03-09 22:05:09\n~ 22:06:10", "Motion", 0xFFFFFF, 0x535353, 17);
    const int r1 = list->AddItem("one line", "", 0xFFFFFF, 0x535353, 4);
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(list->GetItem(0)->record, 17);
    EXPECT_EQ(list->GetItem(1)->record, 4);
    EXPECT_EQ(list->GetItem(2), nullptr);
    // The line feed makes two lines, so row 0 measures taller than the one-line row.
    EXPECT_GT(list->MeasureItem(0), list->MeasureItem(1));  // two lines need more
    list->SetItemHeight(0, 44);
    list->SetItemHeight(1, 44);
    EXPECT_EQ(list->GetItemHeight(0), 44);
    // A row's top is the sum of the heights above it: row 0 is 44 tall, so row 1 starts at 44.
    EXPECT_EQ(list->GetItemRect(1).top(), 44);
    list->ResetContent();
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(ResultListTest, LayoutOfTextsColoursAndIcon) {
    list->AddItem("22:05:09\n22:06:10", "Motion", 0xFFFFFF, 0x535353, 0);
    QImage img(255, 60, QImage::Format_ARGB32_Premultiplied);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        img.fill(Qt::transparent);
        QPainter p(&img);
        // Drawn straight into a transparent image, so the pixel checks see only what DrawItem
        // paints.
        list->DrawItem(p, QRect(0, 0, 255, 60), 0, selected);
        p.end();
        const QColor fill = lumivo::ColorFromRef(selected ? 0xFF9900 : 0x535353);
        // The bottom-right corner shows the fill, which switches to the selection colour when
        // selected.
        EXPECT_EQ(img.pixelColor(250, 58), fill);
        // The first text in white on two lines from y 3, the second from y 29.
        const auto first = RowsWith(img, [](const QColor& c) { return c.lightness() > 230; });
        ASSERT_FALSE(first.empty());
        EXPECT_GE(first.front(), 3);
        const int lineHeight = QFontMetrics(list->font()).height();
        // A lit pixel more than one line height below y 3 proves the second line was drawn.
        EXPECT_GT(first.back(), 3 + lineHeight);  // the line feed starts a second line
        const QColor second = selected ? QColor(Qt::black) : lumivo::ColorFromRef(0xCC9966);
        // Matches the second text's colour within a summed channel distance of 40, allowing for
        // blended glyph edges.
        const auto rows = RowsWith(img, [&](const QColor& c) {
            return std::abs(c.red() - second.red()) + std::abs(c.green() - second.green()) +
                       std::abs(c.blue() - second.blue()) < 40;
        });
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(rows.front(), 29);
        EXPECT_LT(rows.front(), 29 + lineHeight);
        // The icon at (3, 8), white around it transparent.
        const QImage icon = lumivo::LoadSkinBitmap(selected ? 218 : 217);
        EXPECT_EQ(img.pixelColor(3, 8), fill);
        EXPECT_EQ(img.pixelColor(3 + 6, 8 + 5), icon.pixelColor(6, 5));
    }
}

// Rows made on demand, counting what was made.
class CountingSource : public CMultiLineListBox::ItemSource {
public:
    // made is mutable because MakeItem is const; it counts every call, including those from the
    // view's layout and painting.
    explicit CountingSource(int rows) : m_rows(rows) {}
    int Count() const override { return m_rows; }
    void MakeItem(int row, CMultiLineListBox::Item& item) const override {
        ++made;
        // The day is row % 28 + 1 padded to two digits, so row 4 gives 2024-03-05, the prefix
        // keyboardSearch types below.
        item.text1 = QString("2024-03-%1 10:00:00\n2024-03-%1 10:00:30").arg(row % 28 + 1, 2, 10, QChar('0'));
        item.text2 = row % 3 == 0 ? QString("second %1").arg(row) : QString();
        item.textColour = 0xFFFFFF;
        item.backColour = 0x535353;
        // Row 70000 gets record 71000.
        item.record = 1000 + row;
        item.height = 44;
    }
    mutable int made = 0;

private:
    int m_rows;
};

TEST_F(ResultListTest, SourceRowsAreMadeWhenAskedForAndKeptUntilTheRowsChange) {
    auto source = std::make_shared<CountingSource>(100000);
    // With uniform sizes the view takes one row's size for all, so layout need not build every
    // row.
    list->setUniformItemSizes(true);  // as a list of many rows has it
    list->SetSource(source);
    EXPECT_EQ(list->GetCount(), 100000);
    EXPECT_EQ(source->made, 0);  // filling makes no row

    const CMultiLineListBox::Item* item = list->GetItem(70000);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->record, 71000);
    // The same pointer again shows the row was kept, not built a second time.
    EXPECT_EQ(list->GetItem(70000), item);  // kept: the same record again
    EXPECT_EQ(list->GetItem(100000), nullptr);
    EXPECT_EQ(list->GetItem(-1), nullptr);
    // The height comes from the source's rows, all 44.
    EXPECT_EQ(list->GetItemHeight(99999), 44);

    // Rows added later follow the source's; a height set sticks to its row.
    EXPECT_EQ(list->AddItem("late", "", 0xFFFFFF, 0x535353, 7, 30), 100000);
    EXPECT_EQ(list->GetItem(100000)->record, 7);
    list->SetItemHeight(5, 60);
    EXPECT_EQ(list->GetItemHeight(5), 60);
    EXPECT_EQ(list->GetItemHeight(100000), 30);

    // Laying out and drawing the list makes only the rows in view.
    list->hide();
    // The counter is cleared so that only rows made for this layout and paint are counted.
    source->made = 0;
    list->show();
    QCoreApplication::processEvents();
    list->grab();
    EXPECT_GT(source->made, 0);
    EXPECT_LT(source->made, 20);  // of 100,000

    // Typing the start of a row's first text selects it, as in a list of items.
    list->setFocus();
    list->keyboardSearch("2024-03-05");
    // Row 4's text begins with the typed prefix, so it becomes current.
    EXPECT_EQ(list->GetCurSel(), 4);

    // Emptied: the source is let go.
    list->ResetContent();
    EXPECT_EQ(list->GetCount(), 0);
    // A use_count of 1 means the list no longer holds the source; only the test's copy remains.
    EXPECT_EQ(source.use_count(), 1);
}

// Mouse events as the view receives them, on its viewport.
void SendMouse(CMultiLineListBox* list, QEvent::Type type, QPoint at) {
    // Events go to the viewport as the view receives them; a release carries no held button.
    QWidget* v = list->viewport();
    QMouseEvent e(type, QPointF(at), v->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v, &e);
}

void SendKey(CMultiLineListBox* list, Qt::Key key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &e);
}

// The same 100 rows given as items and by a source: the same picture, the
// same selection by mouse and keyboard, the same scrolling, the same double
// clicks.
TEST_F(ResultListTest, ASourceListDrawsAndBehavesAsAnItemList) {
    // A plain item list shown above the source list, both parented to owner.
    auto* items = new CMultiLineListBox(owner.get());
    items->setGeometry(23, 100, 255, 258);
    CountingSource rows(100);
    std::vector<CMultiLineListBox::Item> all(100);
    // The local source fills the item list with exactly the rows the other list's source will
    // make.
    for (int i = 0; i < 100; ++i)
        rows.MakeItem(i, all[size_t(i)]);
    items->SetItems(all);
    items->show();
    list->SetSource(std::make_shared<CountingSource>(100));
    QCoreApplication::processEvents();

    // Index 0 collects what the item list shows and does, index 1 the source list.
    std::vector<QImage> shots[2];
    std::vector<int> selections[2], scrolls[2], doubleClicked[2];
    CMultiLineListBox* lists[2] = {items, list};
    for (int k = 0; k < 2; ++k) {
        CMultiLineListBox* l = lists[k];
        SCOPED_TRACE(k);
        // k is copied into the handler because the connection outlives this pass of the loop.
        QObject::connect(l, &CMultiLineListBox::RowDoubleClicked, [&, k](int row) { doubleClicked[k].push_back(row); });
        l->setUniformItemSizes(true);
        l->setFocus();
        // Lets pending events settle, then records the picture, current row and scroll position
        // after each input.
        const auto note = [&] {
            QCoreApplication::processEvents();
            shots[k].push_back(l->grab().toImage());
            selections[k].push_back(l->GetCurSel());
            scrolls[k].push_back(l->verticalScrollBar()->value());
        };
        note();
        SendMouse(l, QEvent::MouseButtonPress, QPoint(100, 44 + 10));  // row 1
        SendMouse(l, QEvent::MouseButtonRelease, QPoint(100, 44 + 10));
        note();
        SendKey(l, Qt::Key_Down);
        SendKey(l, Qt::Key_Down);
        note();
        SendKey(l, Qt::Key_PageDown);
        note();
        SendMouse(l, QEvent::MouseButtonPress, QPoint(100, 20));
        SendMouse(l, QEvent::MouseButtonDblClick, QPoint(100, 20));
        SendMouse(l, QEvent::MouseButtonRelease, QPoint(100, 20));
        SendKey(l, Qt::Key_End);
        note();
        l->SetCurSel(-1);
        note();
    }
    // Start at -1, a click on row 1, two Down keys to 3, PageDown past 3, End to the last row 99,
    // and SetCurSel(-1) clearing it; the PageDown value is taken from itself and bounded by the
    // next check.
    EXPECT_EQ(selections[0], (std::vector<int>{-1, 1, 3, selections[0][3], selections[0][4], -1}));
    EXPECT_GT(selections[0][3], 3);
    EXPECT_EQ(selections[0][4], 99);
    // End must have scrolled the view away from the top.
    EXPECT_GT(scrolls[0][4], 0);
    EXPECT_EQ(doubleClicked[0].size(), 1u);
    // The source list must match the item list in selection, scrolling, double clicks and every
    // picture.
    EXPECT_EQ(selections[1], selections[0]);
    EXPECT_EQ(scrolls[1], scrolls[0]);
    EXPECT_EQ(doubleClicked[1], doubleClicked[0]);
    ASSERT_EQ(shots[1].size(), shots[0].size());
    for (size_t i = 0; i < shots[0].size(); ++i)
        EXPECT_TRUE(shots[1][i] == shots[0][i]) << "picture " << i;

    // A double click below the last row is no row's.
    items->SetItems({all[0]});
    // One row 44 pixels tall remains; y 200 lies below it.
    SendMouse(items, QEvent::MouseButtonPress, QPoint(100, 200));
    SendMouse(items, QEvent::MouseButtonDblClick, QPoint(100, 200));
    // The count stays at one: no RowDoubleClicked was emitted for the empty area.
    EXPECT_EQ(doubleClicked[0].size(), 1u);
}

}  // namespace
