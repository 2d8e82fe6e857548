/*
 * Checks two drawing helpers against real pixels. The path bar is drawn through DrawItem onto a
 * red-filled image, so anything it leaves unpainted stays red. CMemDC1 holds drawing aside while
 * it is in scope and copies it into the target area when destroyed. On a printer it hands back the
 * caller's own painter instead. Lit counts near-white pixels to tell where text landed.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <memory>

#include "support/QtTestApp.h"
#include "ui/controls/MemDC1.h"
#include "ui/controls/PathBackground.h"

namespace {

// The bar's edge and fill colours, compared exactly with pixelColor results.
const QColor kEdge(29, 29, 29), kBar(57, 57, 57);

class PathBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<QWidget>();
        owner->resize(400, 100);
        // The owner widget is the bar's parent, so Qt deletes the bar when the unique_ptr deletes
        // the owner; the bar needs no delete of its own.
        bar = new CPathBackground(owner.get());
        bar->setGeometry(23, 182 - 150, 255, 23);
    }
    QImage Draw(int width, int height) {
        QImage img(width, height, QImage::Format_RGB32);
        // Red marks every pixel DrawItem leaves untouched.
        img.fill(Qt::red);
        QPainter p(&img);
        p.setFont(bar->font());
        bar->DrawItem(p, img.rect());
        return img;
    }
    std::unique_ptr<QWidget> owner;
    CPathBackground* bar = nullptr;
};

// Counts pixels whose HSL lightness exceeds 200, which the bar's dark colours never reach, so any
// count means text. The loops run to bottom() and right(), which are inclusive in QRect.
int Lit(const QImage& img, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixelColor(x, y).lightness() > 200;
    return n;
}

TEST_F(PathBarTest, EmptyTextShowsTheBareBarOverItsFirst232Pixels) {
    const QImage img = Draw(300, 30);
    EXPECT_EQ(img.pixelColor(0, 10), kEdge);
    EXPECT_EQ(img.pixelColor(1, 0), kEdge);
    EXPECT_EQ(img.pixelColor(100, 10), kBar);
    // The last column and the bottom row are edge colour; on a 300 wide image the bar still stops
    // after column 231.
    EXPECT_EQ(img.pixelColor(231, 22), kEdge);
    EXPECT_EQ(img.pixelColor(231, 11), kBar);
    EXPECT_EQ(img.pixelColor(232, 10), QColor(Qt::red));  // the rest is not painted
    EXPECT_EQ(img.pixelColor(100, 23), QColor(Qt::red));
    EXPECT_EQ(Lit(img, QRect(0, 0, 232, 23)), 0);
}

TEST_F(PathBarTest, TextIsWhiteFromTheTopLeftAndWrapsAtWordBreaks) {
    bar->SetPathText("Search Path");
    EXPECT_EQ(bar->PathText(), "Search Path");
    QImage img = Draw(255, 60);
    EXPECT_GT(Lit(img, QRect(5, 5, 120, 14)), 10);
    // The top four rows stay dark, so the text starts a few pixels below the top.
    EXPECT_EQ(Lit(img, QRect(0, 0, 255, 4)), 0);
    // Narrow: the second word goes to the next line.
    img = Draw(60, 60);
    EXPECT_GT(Lit(img, QRect(5, 20, 55, 20)), 5);
    // One long word is cut at the right edge, not wrapped.
    bar->SetPathText("/media/card/20110309/recordings/channel_one/1.dat");
    img = Draw(120, 60);
    // Everything below the first line stays dark, so the long path never went onto a second line.
    EXPECT_EQ(Lit(img, QRect(5, 22, 115, 30)), 0);
}

TEST(OffscreenDrawing, PictureReachesTheTargetOnlyWhenClosed) {
    testsupport::EnsureQtApp();
    QImage target(40, 20, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::blue);
    QPainter p(&target);
    const QRect area(10, 5, 20, 10);
    {
        // FALSE starts the buffer from the given green instead of the target's pixels, so every
        // part not drawn into comes out green.
        CMemDC1 dc(&p, &area, FALSE, Qt::green);
        EXPECT_TRUE(dc.IsOffScreen());
        dc->fillRect(QRect(10, 5, 5, 5), Qt::red);  // the target's coordinates
        // Until dc is destroyed, the target still shows its blue.
        EXPECT_EQ(target.pixelColor(11, 6), QColor(Qt::blue));
    }
    p.end();
    EXPECT_EQ(target.pixelColor(11, 6), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(20, 12), QColor(Qt::green));  // the background colour
    EXPECT_EQ(target.pixelColor(5, 5), QColor(Qt::blue));     // outside the area

    // Starting from what the target shows.
    QPainter q(&target);
    {
        // TRUE seeds the buffer with what the target shows, so the red from the first block
        // survives.
        CMemDC1 dc(&q, &area, TRUE);
        dc->fillRect(QRect(25, 5, 2, 2), Qt::yellow);
    }
    q.end();
    EXPECT_EQ(target.pixelColor(11, 6), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(25, 5), QColor(Qt::yellow));
}

TEST(OffscreenDrawing, OnAPrinterItDrawsStraightThrough) {
    testsupport::EnsureQtApp();
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("page.pdf"));
    QPainter p(&printer);
    {
        CMemDC1 dc(&p);
        EXPECT_FALSE(dc.IsOffScreen());
        // On a printer the wrapper exposes the caller's own painter, not a buffer.
        EXPECT_EQ(&dc.painter(), &p);
        dc->drawText(QPoint(100, 100), "page");
    }
    EXPECT_TRUE(p.isActive());  // nothing of the printer's painter was closed
    p.end();
}

}  // namespace
