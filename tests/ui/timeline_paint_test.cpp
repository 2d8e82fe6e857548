// What the timeline paints: ruler labels, grid lines, stretches, the
// selection band and the play head with its caption.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <iterator>
#include <vector>

#include "TimelineTestUtil.h"
#include "ui/timeline/TimelineArt.h"

using namespace tltest;

namespace {

const QColor kStretch = ColorFromRef(0xFFD59E);
const QColor kBand = ColorFromRef(0x5D5D5D);
const QColor kClient = ColorFromRef(0x767676);
const QColor kGrid = ColorFromRef(0x313131);
const QColor kBorder = ColorFromRef(0x414141);

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

bool Near(const QColor& a, const QColor& b, int tol = 8) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// Columns in [x0, x1) of rows [y0, y1) holding a colour near c.
int CountNear(const QImage& img, const QRect& area, const QColor& c) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (x >= 0 && x < img.width() && y >= 0 && y < img.height() && Near(img.pixelColor(x, y), c))
                ++n;
    return n;
}

// Where the ruler's label points fall, the full grid lines, whether their
// label is drawn or left out for room: every label step of the day inside
// the view.
std::vector<int> LabelPointXs(const CTimeline& tl) {
    const int64_t span = tl.m_tViewEnd - tl.m_tViewStart;
    const int64_t step = std::max<int64_t>(1, span / tl.m_nLabelsPerSpan);
    std::vector<int> xs;
    for (int64_t k = 0; k <= span; ++k)
        if ((tl.m_tViewStart + k) % 86400 % step == 0)
            xs.push_back(tl.m_nMargin + static_cast<int>(tl.m_nWidth * k / span));
    return xs;
}

TEST(TimelinePaint, RulerLabelsAtLevel0) {
    Rig rig(D(10, 47, 23));
    const auto labels = rig.timeline->RulerLabels();
    // Every two hours; 02:00 and 22:00 would crowd the labels at the ends
    // (which stand beside their points) and are left out.
    const int xs[] = {0, 48, 96, 145, 193, 241, 290, 338, 386, 435, 483, 531, 580};
    const int hours[] = {0, 4, 6, 8, 10, 12, 14, 16, 18, 20, 24};
    ASSERT_EQ(labels.size(), std::size(hours));
    for (size_t i = 0; i < std::size(hours); ++i) {
        EXPECT_EQ(labels[i].x, xs[hours[i] / 2]) << i;
        EXPECT_EQ(labels[i].text, QString::asprintf("%02d:00", hours[i])) << i;
    }
    EXPECT_EQ(labels.front().rect, QRect(0, 1, 30, 29)) << "the first label stands right of its point";
    EXPECT_EQ(labels.back().rect, QRect(550, 1, 30, 29)) << "the last one left of it";
    EXPECT_EQ(labels[5].rect, QRect(260, 1, 60, 29));
}

TEST(TimelinePaint, RulerLabelsAtLevel11) {
    Rig rig(D(10, 47, 23));
    rig.timeline->SetZoomLevel(11);
    const auto labels = rig.timeline->RulerLabels();
    const char* const texts[] = {"10:47", "10:47:10", "10:47:20", "10:47:30", "10:47:40", "10:47:50", "10:48"};
    ASSERT_EQ(labels.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(labels[i].text, QString::fromLatin1(texts[i])) << i;
        EXPECT_EQ(labels[i].x, 580 * 10 * i / 60) << i;
    }
}

// At every zoom level and wherever the view starts, the ruler's labels stand
// apart: between two neighbours' centres there are blank columns.
TEST(TimelinePaint, RulerLabelsNeverMeet) {
    const LocalSeconds starts[] = {D(10, 47, 23), D(0), D(11, 0, 0), D(23, 40), D(11, 0, 5)};
    for (const LocalSeconds start : starts) {
        for (int level = 0; level < CTimeline::kZoomLevels; ++level) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " at " << start - D(0));
            Rig rig(start);
            CTimeline& tl = *rig.timeline;
            tl.SetZoomLevel(level);
            tl.SetPosition(start, TRUE);
            const QImage img = tl.Render();
            // Text ink in the ruler band, above the play head's line.
            const auto blank = [&](int x) {
                for (int y = 1; y <= 10; ++y)
                    if (img.pixelColor(x, y) != kClient)
                        return false;
                return true;
            };
            const auto labels = tl.RulerLabels();
            ASSERT_GE(labels.size(), 2u);
            for (size_t i = 0; i + 1 < labels.size(); ++i) {
                const int from = labels[i].rect.center().x(), to = labels[i + 1].rect.center().x();
                int run = 0, best = 0;
                for (int x = std::max(0, from); x <= std::min(to, img.width() - 1); ++x) {
                    run = blank(x) ? run + 1 : 0;
                    best = std::max(best, run);
                }
                EXPECT_GE(best, 4) << labels[i].text.toStdString() << " / " << labels[i + 1].text.toStdString();
            }
            // Every label listed is drawn.
            for (const auto& l : labels) {
                bool ink = false;
                for (int x = std::max(0, l.rect.center().x() - 8); x <= l.rect.center().x() + 8 && x < img.width(); ++x)
                    ink |= !blank(x);
                EXPECT_TRUE(ink) << l.text.toStdString();
            }
        }
    }
}

TEST(TimelinePaint, MidnightInsideTheViewReads24) {
    Rig rig(D(23, 40));
    CTimeline& tl = *rig.timeline;
    tl.SetZoomLevel(6);  // 23:30 to 00:06
    const auto labels = tl.RulerLabels();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front().text, QStringLiteral("23:30"));
    bool saw24 = false;
    for (const auto& l : labels)
        saw24 |= l.text == QStringLiteral("24:00");
    EXPECT_TRUE(saw24);
}

TEST(TimelinePaint, GridLinesAtLevel0) {
    Rig rig(D(10, 47, 23));
    const QImage img = rig.timeline->Render();
    // Rows band 14..26; full lines every two hours from y 15, short lines
    // every half hour in the lower half.
    for (int x : {48, 96, 193, 338}) {
        EXPECT_EQ(At(img, x, 16), kGrid) << x;
        EXPECT_EQ(At(img, x, 24), kGrid) << x;
    }
    for (int x : {12, 24, 36, 108, 120, 132}) {  // 00:30, 01:00, 01:30, 04:30, 05:00, 05:30
        EXPECT_EQ(At(img, x, 23), kGrid) << x;
        EXPECT_EQ(At(img, x, 17), kBand) << x;
    }
    EXPECT_EQ(At(img, 300, 17), kBand);
    EXPECT_EQ(At(img, 300, 14), kBorder) << "row top border";
    EXPECT_EQ(At(img, 300, 26), kBorder) << "row bottom border";
    EXPECT_EQ(At(img, 500, 50), kClient) << "below the rows";
}

TEST(TimelinePaint, StretchPixelsAndColours) {
    Rig rig(D(5));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(5, 0, 30), D(5, 0, 30)},                // one second
                {D(6), D(12)},                             // a quarter of the day
                {D(23), T(2024, 3, 6, 2)},                 // runs past the view
                {T(2024, 3, 4, 10), T(2024, 3, 4, 11)}});  // the day before
    tl.SetPosition(D(20), TRUE);
    ASSERT_EQ(tl.m_tViewStart, D(0));
    const QImage img = tl.Render();
    // The one-second stretch is one pixel wide.
    EXPECT_EQ(At(img, 121, 17), kStretch);
    EXPECT_EQ(At(img, 120, 17), kBand);
    EXPECT_EQ(At(img, 122, 17), kBand);
    // 06:00 to 12:00 covers x 145 to 289; grid lines are drawn over it.
    EXPECT_EQ(At(img, 146, 17), kStretch);
    EXPECT_EQ(At(img, 289, 17), kStretch);
    EXPECT_EQ(At(img, 193, 17), kGrid);
    EXPECT_EQ(At(img, 144, 17), kBand);
    EXPECT_EQ(At(img, 291, 17), kBand);
    // Height: y 16 to 24 of the row band 14 to 26.
    EXPECT_EQ(At(img, 150, 15), kBand);
    EXPECT_EQ(At(img, 150, 16), kStretch);
    EXPECT_EQ(At(img, 150, 24), kStretch);
    EXPECT_EQ(At(img, 150, 25), kBand);
    // A stretch past the view's end fills to the right edge.
    EXPECT_EQ(At(img, 556, 17), kStretch);
    EXPECT_EQ(At(img, 579, 17), kStretch);
    // Nothing of the day before.
    EXPECT_EQ(CountNear(img, QRect(0, 16, 120, 9), kStretch), 0);
}

TEST(TimelinePaint, ManyStretchesPaintLikeTheirUnion) {
    // Neighbouring stretches merged into runs must give the same pixels as
    // painting each one on its own.
    Rig rig(D(0, 0, 1));
    CTimeline& tl = *rig.timeline;
    std::vector<std::pair<LocalSeconds, LocalSeconds>> stretches;
    for (int i = 0; i < 3000; ++i) {
        const LocalSeconds s = D(0) + (i * 7919) % 86000;
        stretches.push_back({s, s + (i % 5 == 0 ? 0 : (i * 13) % 400)});
    }
    rig.Search(stretches);
    for (int level : {0, 3, 7, 11}) {
        tl.SetZoomLevel(level);
        const QImage got = tl.Render();
        QImage want(got.size(), QImage::Format_RGB32);
        want.fill(kBand);
        {
            QPainter p(&want);
            for (const auto& [s, e] : stretches) {
                if (s >= tl.m_tViewEnd || e <= tl.m_tViewStart)
                    continue;
                const int64_t span = tl.m_tViewEnd - tl.m_tViewStart;
                const int x1 = s <= tl.m_tViewStart ? 0 : static_cast<int>((s - tl.m_tViewStart) * 580 / span);
                int x2 = e >= tl.m_tViewEnd ? 580 : static_cast<int>((e - tl.m_tViewStart) * 580 / span);
                if (x1 == x2)
                    x2 = x1 + 1;
                p.fillRect(QRect(x1, 16, x2 - x1, 9), kStretch);
            }
        }
        const std::vector<int> lines = LabelPointXs(tl);
        for (const auto& label : tl.RulerLabels())
            ASSERT_NE(std::find(lines.begin(), lines.end(), label.x), lines.end()) << "level " << level;
        int compared = 0;
        for (int x = 0; x < 580; ++x) {
            // Rows 17-19 sit above the short lines; skip full grid lines (drawn
            // from the row's top, above the stretches) and the head.
            const bool gridLine = std::find(lines.begin(), lines.end(), x) != lines.end();
            if (gridLine || std::abs(x - tl.m_nHeadX) <= 14)
                continue;
            for (int y = 17; y <= 19; ++y) {
                ASSERT_EQ(got.pixelColor(x, y), want.pixelColor(x, y)) << "level " << level << " x " << x;
                ++compared;
            }
        }
        EXPECT_GT(compared, 1000);
    }
}

TEST(TimelinePaint, SelectionBandInTheRuler) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    tl.m_nSelStart = static_cast<int>(D(6));
    tl.m_nSelEnd = static_cast<int>(D(12));
    const QImage img = tl.Render();
    EXPECT_EQ(At(img, 217, 2), kGrid);
    EXPECT_EQ(At(img, 217, 10), kGrid);
    EXPECT_EQ(At(img, 217, 12), kClient);
    EXPECT_EQ(At(img, 120, 5), kClient);
    EXPECT_EQ(rig.trackBar->m_nHighlightX1, 145);
    EXPECT_EQ(rig.trackBar->m_nHighlightX2, 290);

    // A selection wider than the view covers all of it.
    tl.m_nSelStart = static_cast<int>(D(0) - 10);
    tl.m_nSelEnd = static_cast<int>(D(0) + 86400 + 10);
    const QImage wide = tl.Render();
    EXPECT_EQ(At(wide, 120, 5), kGrid);
    EXPECT_EQ(rig.trackBar->m_nHighlightX2, 580);
}

TEST(TimelinePaint, PlayHeadAndCaption) {
    const QImage line = lumivo::LoadTimelineBitmap(lumivo::kBmpHeadLine);
    ASSERT_EQ(line.size(), QSize(3, 29));
    const QColor lineColour = line.pixelColor(1, 5);

    {
        // No stretches: the head stands at the view's left edge, the caption
        // still tells the position.
        Rig rig(D(12));
        const QImage img = rig.timeline->Render();
        EXPECT_EQ(rig.timeline->CaptionText(), QString::fromUtf8("\u25BA 2024-03-05 12:00:00"));
        EXPECT_EQ(At(img, 0, 35), lineColour);
        EXPECT_NE(At(img, 290, 35), lineColour);
    }
    {
        Rig rig(D(12));
        rig.Search({{D(6), D(18)}});
        rig.timeline->SetPosition(D(12), FALSE);
        const QImage img = rig.timeline->Render();
        EXPECT_EQ(rig.timeline->m_nHeadX, 290);
        EXPECT_EQ(At(img, 290, 35), lineColour);
        // The caption stands right of the knob.
        EXPECT_GT(CountNear(img, QRect(310, 26, 200, 14), ColorFromRef(0xCCCCCC)), 10);
        EXPECT_EQ(CountNear(img, QRect(60, 26, 210, 14), ColorFromRef(0xCCCCCC)), 0);
    }
    {
        // At the right edge the head is drawn two pixels inside the view and
        // the caption goes to its left.
        Rig rig(D(23, 59, 59));
        rig.Search({{D(6), D(23, 59, 59)}});
        rig.timeline->SetPosition(D(23, 59, 59), FALSE);
        const QImage img = rig.timeline->Render();
        EXPECT_EQ(rig.timeline->m_nHeadX, 578);
        EXPECT_EQ(At(img, 578, 35), lineColour);
        EXPECT_GT(CountNear(img, QRect(300, 26, 260, 14), ColorFromRef(0xCCCCCC)), 10);
    }
}

}  // namespace
