// The month calendar: grid placement, limits, picking, marks, colours and
// moving by weeks.
#include <gtest/gtest.h>

#include <vector>

#include "res/Language.h"
#include "support/QtTestApp.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/SkinDraw.h"

namespace {

using lumivo::ColorFromRef;

struct CalRig {
    CCalendarCtrl cal;
    explicit CalRig(int w = 210, int h = 140) {
        cal.resize(w, h);
        CCalendarCtrl::SetTodaySource([] { return QDate(2024, 3, 5); });
        cal.SetToday();
        CCalendarCtrl::SetTodaySource({});
    }
    int IndexOf(const QDate& d) const {
        for (int i = 0; i < CCalendarCtrl::kCells; ++i)
            if (cal.m_cells[i].date == d)
                return i;
        return -1;
    }
    QPoint Centre(int index) const { return cal.CellRect(index, false).center(); }
};

class Calendar : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApp(); }
};

TEST_F(Calendar, TodayIsShownAndPicked) {
    CalRig r;
    EXPECT_EQ(r.cal.m_nCurMonth, 3);
    EXPECT_EQ(r.cal.m_nScrollPos, 55);
    EXPECT_EQ(r.cal.GetSelectedDate(), QDate(2024, 3, 5));
    EXPECT_EQ(r.cal.m_llSelA, CCalendarCtrl::DayValue(QDate(2024, 3, 5)));
    EXPECT_EQ(r.cal.m_dtFirstShown, QDate(2024, 3, 1));
}

TEST_F(Calendar, GridPlacement) {
    struct Case {
        int year, month, firstDay, index;
    };
    const Case cases[] = {
        {2024, 9, 1, 0},   // starts on a Sunday: the first cell
        {2024, 6, 1, 6},   // starts on a Saturday: the seventh
        {2024, 3, 1, 5},   // a Friday
        {2024, 9, 2, 6},   // weeks from Monday: Sunday is the last column
        {2024, 6, 7, 0},   // weeks from Saturday
        {2024, 9, 9, 0},   // an unknown first day counts as Sunday
        {2000, 1, 1, 6},   // the first month inside the limits
        {2035, 12, 1, 6},  // the last
    };
    for (const Case& c : cases) {
        CalRig r;
        r.cal.m_nFirstDayOfWeek = c.firstDay;
        r.cal.SetYearMonth(c.year, c.month);
        EXPECT_EQ(r.IndexOf(QDate(c.year, c.month, 1)), c.index) << c.year << "-" << c.month << " f" << c.firstDay;
        // Consecutive days, six whole weeks that hold the month.
        for (int i = 1; i < CCalendarCtrl::kCells; ++i)
            ASSERT_EQ(r.cal.m_cells[i - 1].date.addDays(1), r.cal.m_cells[i].date);
        const QDate last(c.year, c.month, QDate(c.year, c.month, 1).daysInMonth());
        EXPECT_GE(r.IndexOf(last), 0);
        EXPECT_EQ(r.cal.m_nCurMonth, c.month);
        EXPECT_EQ(r.cal.GetSelectedDate(), QDate(c.year, c.month, 1));
    }
}

TEST_F(Calendar, MonthsOutsideTheLimitsKeepTheGrid) {
    for (auto [year, month] : {std::pair{2036, 1}, std::pair{1999, 12}, std::pair{2040, 5}, std::pair{1980, 1}}) {
        CalRig r;
        const QDate firstCell = r.cal.m_cells[0].date;
        r.cal.SetYearMonth(year, month);
        EXPECT_EQ(r.cal.m_cells[0].date, firstCell) << year;
        EXPECT_EQ(r.cal.m_dtFirstShown, QDate(2024, 3, 1));
        EXPECT_EQ(r.cal.m_nCurMonth, month) << "the month still changes";
        EXPECT_EQ(r.cal.m_llSelA, CCalendarCtrl::DayValue(QDate(year, month, 1)));
        EXPECT_FALSE(r.cal.IsSelectedDayMarked());
    }
}

TEST_F(Calendar, DayValues) {
    EXPECT_EQ(CCalendarCtrl::DayValue(QDate(1970, 1, 1)), 0);
    EXPECT_EQ(CCalendarCtrl::DayValue(QDate(1970, 1, 2)), 86400);
    EXPECT_LT(CCalendarCtrl::DayValue(QDate(2024, 2, 29)), CCalendarCtrl::DayValue(QDate(2024, 3, 1)));
    EXPECT_EQ(CCalendarCtrl::DateFromDayValue(CCalendarCtrl::DayValue(QDate(2035, 12, 31))), QDate(2035, 12, 31));
    EXPECT_EQ(CCalendarCtrl::DateFromDayValue(CCalendarCtrl::DayValue(QDate(1969, 12, 31))), QDate(1969, 12, 31));
}

TEST_F(Calendar, HitTests) {
    CalRig r(210, 145);  // columns 30 wide, rows (145 - 20) / 6 = 20 high, 5 pixels left over
    struct Case {
        int x, y, cell;
    };
    const Case cases[] = {
        {5, 20, -1}, {5, 0, -1},     // the header band
        {5, 21, 0},  {29, 39, 0},    // the first cell
        {30, 21, 1}, {209, 139, 41}, // the last cell
        {100, 141, -1},              // below the last row
        {210, 50, -1}, {-1, 50, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.cal.HitTest(c.x, c.y), c.cell) << c.x << "," << c.y;
    CalRig tiny(6, 140);
    EXPECT_EQ(tiny.cal.HitTest(0, 50), -1) << "columns of width 0";
}

TEST_F(Calendar, PickingADay) {
    CalRig r;
    const int i = r.IndexOf(QDate(2024, 3, 20));
    const QPoint p = r.Centre(i);
    r.cal.OnLButtonDown(p.x(), p.y(), true, false);
    EXPECT_EQ(r.cal.GetSelectedDate(), QDate(2024, 3, 5)) << "Ctrl + click picks nothing";
    r.cal.OnLButtonDown(p.x(), p.y(), true, true);
    EXPECT_EQ(r.cal.GetSelectedDate(), QDate(2024, 3, 20)) << "Ctrl + Shift + click picks";
    // A grey day of the previous month: picked, the grid stays.
    const int grey = r.IndexOf(QDate(2024, 2, 28));
    ASSERT_GE(grey, 0);
    const QPoint g = r.Centre(grey);
    r.cal.OnLButtonDown(g.x(), g.y(), false, false);
    EXPECT_EQ(r.cal.GetSelectedDate(), QDate(2024, 2, 28));
    EXPECT_EQ(r.cal.m_dtFirstShown, QDate(2024, 3, 1));
    EXPECT_EQ(r.cal.m_nCurMonth, 3);
    // The header picks nothing.
    r.cal.OnLButtonDown(50, 10, false, false);
    EXPECT_EQ(r.cal.GetSelectedDate(), QDate(2024, 2, 28));
}

TEST_F(Calendar, MarksAndTheRecordedPick) {
    CalRig r;
    r.cal.MarkDate(QDate(2024, 3, 12));
    r.cal.MarkDate(QDate(2024, 3, 5));
    r.cal.MarkDate(QDate(2025, 1, 1));  // not in the grid: nothing
    EXPECT_TRUE(r.cal.m_cells[r.IndexOf(QDate(2024, 3, 12))].marked);
    // Known from the grid at once, before any paint.
    EXPECT_TRUE(r.cal.IsSelectedDayMarked());
    EXPECT_FALSE(r.cal.m_bSelMarked);
    EXPECT_EQ(r.cal.GetSelectedDate(), QDate(2024, 3, 5));
    (void)r.cal.Render();
    EXPECT_TRUE(r.cal.m_bSelMarked);
    EXPECT_EQ(r.cal.m_dtSelMarked, QDate(2024, 3, 5));

    const QPoint p = r.Centre(r.IndexOf(QDate(2024, 3, 6)));
    r.cal.OnLButtonDown(p.x(), p.y(), false, false);
    EXPECT_FALSE(r.cal.IsSelectedDayMarked());
    // A new fill clears the marks.
    r.cal.SetYearMonth(2024, 3);
    EXPECT_EQ(r.cal.FindCell(CCalendarCtrl::DayValue(QDate(2024, 3, 12)))->marked, 0);
    EXPECT_EQ(r.cal.FindCell(CCalendarCtrl::DayValue(QDate(2025, 3, 12))), nullptr);
}

TEST_F(Calendar, CellColours) {
    CalRig r;
    r.cal.MarkDate(QDate(2024, 3, 12));
    r.cal.MarkDate(QDate(2024, 3, 5));  // picked and marked
    const QImage img = r.cal.Render();
    const auto corner = [&](const QDate& d) {
        const QRect rc = r.cal.CellRect(r.IndexOf(d), true);
        return img.pixelColor(rc.left() + 2, rc.top() + 2);
    };
    EXPECT_EQ(corner(QDate(2024, 3, 12)), ColorFromRef(0xFF7600));
    EXPECT_EQ(corner(QDate(2024, 3, 5)), ColorFromRef(0xC83200));
    EXPECT_EQ(corner(QDate(2024, 3, 13)), ColorFromRef(0x535353));
    const QPoint p = r.Centre(r.IndexOf(QDate(2024, 3, 13)));
    r.cal.OnLButtonDown(p.x(), p.y(), false, false);
    const QImage picked = r.cal.Render();
    const QRect rc = r.cal.CellRect(r.IndexOf(QDate(2024, 3, 13)), true);
    EXPECT_EQ(picked.pixelColor(rc.left() + 2, rc.top() + 2), ColorFromRef(0x767676));
    // The last column and row reach the client's edges when painted.
    EXPECT_EQ(r.cal.CellRect(41, true).right(), 209);
    EXPECT_EQ(r.cal.CellRect(41, true).bottom(), 139);
    EXPECT_EQ(r.cal.CellRect(41, false).right(), 209);
}

TEST_F(Calendar, TextColours) {
    CalRig r(420, 260);
    r.cal.MarkDate(QDate(2024, 3, 12));
    // The text colour of a cell: of the candidates, the one nearest to the
    // pixel that stands out most from the cell's fill (text is antialiased).
    const COLORREF candidates[] = {0xFFFFFF, 0x0000FF, 0x000000, 0x404040};
    const auto textColour = [&](const QImage& img, const QDate& d) {
        const QRect rc = r.cal.CellRect(r.IndexOf(d), true).adjusted(1, 1, -1, -1);
        const QColor fill = img.pixelColor(rc.topLeft());
        const auto dist = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        QColor most = fill;
        for (int y = rc.top(); y <= rc.bottom(); ++y)
            for (int x = rc.left(); x <= rc.right(); ++x)
                if (dist(img.pixelColor(x, y), fill) > dist(most, fill))
                    most = img.pixelColor(x, y);
        COLORREF best = candidates[0];
        for (COLORREF c : candidates)
            if (dist(ColorFromRef(c), most) < dist(ColorFromRef(best), most))
                best = c;
        return best;
    };
    const QImage img = r.cal.Render();
    EXPECT_EQ(textColour(img, QDate(2024, 3, 13)), 0xFFFFFFu) << "plain day";
    EXPECT_EQ(textColour(img, QDate(2024, 3, 12)), 0x0000FFu) << "marked: red";
    EXPECT_EQ(textColour(img, QDate(2024, 3, 5)), 0x0000FFu) << "picked: red";
    EXPECT_EQ(textColour(img, QDate(2024, 3, 10)), 0x000000u) << "first column: black";
    EXPECT_EQ(textColour(img, QDate(2024, 2, 28)), 0x404040u) << "other month";
    // A picked grey day of the first column: the other month's colour wins.
    const QPoint p = r.Centre(r.IndexOf(QDate(2024, 2, 25)));
    r.cal.OnLButtonDown(p.x(), p.y(), false, false);
    const QImage picked = r.cal.Render();
    EXPECT_EQ(textColour(picked, QDate(2024, 2, 25)), 0x404040u);
}

TEST_F(Calendar, MovingByWeeks) {
    CalRig r;
    r.cal.OnVScroll(CCalendarCtrl::kLineDown, 0);
    EXPECT_EQ(r.cal.m_dtFirstShown, QDate(2024, 3, 8));
    EXPECT_EQ(r.cal.m_nScrollPos, 56);
    EXPECT_EQ(r.cal.m_nCurMonth, 3) << "the month and the pick stay";
    EXPECT_EQ(r.cal.GetSelectedDate(), QDate(2024, 3, 5));
    r.cal.OnVScroll(CCalendarCtrl::kThumbTrack, 53);  // three weeks back
    EXPECT_EQ(r.cal.m_dtFirstShown, QDate(2024, 2, 16));
    EXPECT_EQ(r.cal.m_nScrollPos, 53);
    r.cal.OnVScroll(CCalendarCtrl::kThumbPosition, 0);
    r.cal.OnVScroll(CCalendarCtrl::kEndScroll, 0);
    EXPECT_EQ(r.cal.m_nScrollPos, 53);
    // Past the upper limit nothing moves and the position comes back.
    r.cal.SetYearMonth(2035, 12);
    r.cal.OnVScroll(CCalendarCtrl::kPageDown, 0);
    r.cal.OnVScroll(CCalendarCtrl::kPageDown, 0);
    r.cal.OnVScroll(CCalendarCtrl::kPageDown, 0);
    r.cal.OnVScroll(CCalendarCtrl::kPageDown, 0);
    EXPECT_EQ(r.cal.m_dtFirstShown, QDate(2035, 12, 29));
    EXPECT_EQ(r.cal.m_nScrollPos, 59);
    r.cal.OnVScroll(CCalendarCtrl::kBottom, 0);
    EXPECT_EQ(r.cal.m_dtFirstShown, QDate(2035, 12, 29));
    EXPECT_EQ(r.cal.m_nScrollPos, 59);
}

TEST_F(Calendar, DayCallbackSeesEveryCell) {
    CalRig r;
    std::vector<int64_t> seen;
    r.cal.m_pfnDayCallback = [&](CCalendarCtrl* cal, int64_t day) {
        EXPECT_EQ(cal, &r.cal);
        seen.push_back(day);
        // The callback may reach the cell and mark it.
        if (CalendarCell* cell = cal->FindCell(day); cell && cell->date.day() == 15)
            cell->marked = 1;
        return 0;
    };
    r.cal.SetYearMonth(2024, 4);
    ASSERT_EQ(seen.size(), 42u);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i] - seen[i - 1], 86400);
    EXPECT_EQ(seen[0], CCalendarCtrl::DayValue(r.cal.m_cells[0].date));
    EXPECT_TRUE(r.cal.m_cells[r.IndexOf(QDate(2024, 4, 15))].marked);
}

// The week-day names stand inside their columns with blank pixels between
// neighbours, in every interface language, at the panel's size.
TEST_F(Calendar, WeekDayNamesFitTheirColumnsInEveryLanguage) {
    using namespace lumivo;
    const LANGID languages[] = {LANG_RES_ENGLISH, LANG_RES_KOREAN,  LANG_RES_CHINESE, LANG_RES_JAPANESE,
                                LANG_RES_GERMAN,  LANG_RES_FRENCH,  LANG_RES_ITALIAN, LANG_RES_DUTCH,
                                LANG_RES_POLISH,  LANG_RES_TURKISH, LANG_RES_CZECH,   LANG_RES_DANISH,
                                LANG_RES_PORTUGUESE};
    const QColor back = ColorFromRef(0x535353);
    for (const LANGID lang : languages) {
        SCOPED_TRACE(lang);
        SetSystemLanguageSource([lang] { return lang; });
        ASSERT_EQ(SelectUiLanguage(), lang);
        CalRig r(200, 156);
        const QImage img = r.cal.Render();
        const int cw = 200 / 7;
        const auto ink = [&](int x) {
            for (int y = 0; y < CCalendarCtrl::kHeaderHeight; ++y)
                if (img.pixelColor(x, y) != back)
                    return true;
            return false;
        };
        for (int i = 0; i < 7; ++i) {
            const QString name = LoadUiString(1343 + i);
            SCOPED_TRACE(name.toStdString());
            // The column's edges stay blank, so no two names meet.
            EXPECT_FALSE(ink(i * cw)) << "left edge of column " << i;
            EXPECT_FALSE(ink(i * cw + cw - 1)) << "right edge of column " << i;
            int inked = 0;
            for (int x = i * cw; x < i * cw + cw; ++x)
                inked += ink(x);
            EXPECT_GE(inked, 5) << "the name is drawn";
        }
        // Nothing of the header beyond the last column.
        for (int x = 7 * cw; x < img.width(); ++x)
            EXPECT_FALSE(ink(x)) << x;
    }
    SetSystemLanguageSource({});
    SelectUiLanguage();
}

}  // namespace
