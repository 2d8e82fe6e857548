// Painting the timeline with a day of 20,000 recorded stretches (a camera
// that records on motion), at every zoom level, beside a plain QPainter fill
// of the same stretch rectangles into an image of the same size. Ours paints
// the whole picture: background, ruler, grid, stretches and play head.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchUtil.h"
#include "recording/TimeValues.h"
#include "ui/controls/SkinDraw.h"
#include "ui/timeline/Timeline.h"

namespace {

constexpr int kStretches = 20000;
constexpr int kWidth = 1001;  // a view 1000 pixels wide
constexpr int kHeight = 60;

LocalSeconds Day(int h, int m = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return CalendarToSeconds(tm);
}

struct Stretch {
    LocalSeconds start, end;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    // Stretches of 1 to 40 seconds at random starts over the day.
    std::mt19937 rng(12345);
    std::vector<Stretch> stretches;
    stretches.reserve(kStretches);
    for (int i = 0; i < kStretches; ++i) {
        const LocalSeconds s = Day(0) + static_cast<LocalSeconds>(rng() % 86360);
        stretches.push_back({s, s + static_cast<LocalSeconds>(rng() % 40)});
    }

    CTimeline::SetNowSource([] { return Day(12); });
    CTimeline tl;
    CTimeline::SetNowSource({});
    tl.m_nMargin = 0;
    tl.m_nNameWidth = 0;
    tl.m_bRowButtons = FALSE;
    tl.m_bScrollBar = FALSE;
    tl.resize(kWidth, kHeight);
    tl.ResetRows();
    for (const Stretch& s : stretches)
        tl.AddSegment(static_cast<int>(s.start), static_cast<int>(s.end));
    tl.SetPosition(Day(12, 7, 30), TRUE);
    tl.UpdateRowRanges();

    QImage ours(kWidth, kHeight, QImage::Format_RGB32);
    QImage ref(kWidth, kHeight, QImage::Format_RGB32);
    const QColor colour = lumivo::ColorFromRef(0xFFD59E);

    std::printf("timeline paint, %d stretches in a day, %d x %d, per picture (reference time / ours: above 1 = ours faster)\n",
                kStretches, kWidth, kHeight);
    double worst = 0;
    for (int level = 0; level < CTimeline::kZoomLevels; ++level) {
        tl.SetZoomLevel(level);
        const LocalSeconds vs = tl.m_tViewStart;
        const LocalSeconds ve = tl.m_tViewEnd;
        const int64_t span = ve - vs;
        const int w = tl.m_nWidth;
        const int y = tl.m_nHeaderHeight + 2;
        const int h = tl.m_nRowHeight - 3;
        int inView = 0;
        for (const Stretch& s : stretches)
            inView += !(s.start >= ve || s.end <= vs);

        auto paintOurs = [&] {
            QPainter p(&ours);
            tl.RenderTo(p, ours.rect());
        };
        // The reference: one fillRect per stretch in the view, by the same
        // pixel rule, over the whole list.
        auto paintRef = [&] {
            QPainter p(&ref);
            for (const Stretch& s : stretches) {
                if (s.start >= ve || s.end <= vs)
                    continue;
                const int x1 = s.start <= vs ? 0 : static_cast<int>((s.start - vs) * w / span);
                int x2 = s.end >= ve ? w : static_cast<int>((s.end - vs) * w / span);
                if (x1 == x2)
                    x2 = x1 + 1;
                p.fillRect(QRect(x1, y, x2 - x1, h), colour);
            }
        };
        auto paintStretches = [&] {
            QPainter p(&ours);
            tl.RenderSegments(p);
        };
        double oursMs = 0, refMs = 0, stretchMs = 0, refMs2 = 0;
        bench::BestMs(paintStretches, paintRef, 5, 20, &stretchMs, &refMs);
        bench::BestMs(paintOurs, paintRef, 5, 20, &oursMs, &refMs2);
        refMs = std::min(refMs, refMs2);
        worst = std::max(worst, oursMs);
        std::printf("level %2d (%5d s, %5d in view)  QPainter fill %7.4f ms | stretches %7.4f ms ratio %5.2fx | "
                    "whole picture %7.4f ms ratio %5.2fx\n",
                    level, CTimeline::ZoomSpan(level), inView, refMs, stretchMs, refMs / stretchMs, oursMs,
                    refMs / oursMs);
    }
    std::printf("slowest level: %.3f ms per picture (a frame at 60 Hz is 16.7 ms)\n", worst);
    return 0;
}
