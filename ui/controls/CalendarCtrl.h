#pragma once
// The month calendar of the Time Search panel: six weeks of seven days, one
// picked day, and a mark on the days that hold recordings. It knows nothing
// of recordings: the owner marks the days.
#include <QDate>
#include <QFont>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "platform/WinTypes.h"

struct CalendarCell {
    QDate date;        // the day (an invalid date reads as -1)
    QStringList notes; // filled only through the day callback; never drawn
    BYTE marked = 0;   // 1 when the day holds recordings
};

class CCalendarCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCells = 42;
    static constexpr int kHeaderHeight = 20;

    // Scroll codes of OnVScroll, as the window system numbers them.
    enum ScrollCode {
        kLineUp = 0,
        kLineDown = 1,
        kPageUp = 2,
        kPageDown = 3,
        kThumbPosition = 4,
        kThumbTrack = 5,
        kTop = 6,
        kBottom = 7,
        kEndScroll = 8,
    };

    // Called once per cell each time the grid is filled (result unused).
    using DayCallback = std::function<int(CCalendarCtrl*, int64_t dayValue)>;
    // Today's date from the local clock; tests inject one.
    using TodaySource = std::function<QDate()>;
    static void SetTodaySource(TodaySource source);  // empty: the real clock

    explicit CCalendarCtrl(QWidget* parent = nullptr);
    ~CCalendarCtrl() override;

    void SetYearMonth(int year, int month);
    void SetToday();
    void MarkDate(const QDate& date);
    CalendarCell* FindCell(int64_t dayValue);
    // Seconds from 1970-01-01 to the start of the day; -1 for an invalid date.
    static int64_t DayValue(const QDate& date);
    static QDate DateFromDayValue(int64_t dayValue);

    // Whether the picked day is marked, and which day it is, from the grid
    // and the selection as they are now (not from the last paint).
    BOOL IsSelectedDayMarked() const;
    QDate GetSelectedDate() const;

    // Cell under a point, or -1 (header band, outside the grid).
    int HitTest(int x, int y) const;
    // A cell's rectangle; painting widens the last column and row to the edge.
    QRect CellRect(int index, bool forPainting) const;

    // The picture the calendar shows now.
    QImage Render();

    // Handlers by their window-message names; the Qt events call them.
    void OnLButtonDown(int x, int y, bool ctrl, bool shift);
    void OnVScroll(int code, int pos);

    QFont m_font;
    CalendarCell m_cells[kCells];
    QDate m_dtMax{2036, 1, 1};   // exclusive upper limit
    QDate m_dtMin{1999, 12, 31}; // exclusive lower limit
    QDate m_dtFirstShown;
    int64_t m_llSelA = 0;
    int64_t m_llSelB = 0;
    int m_nFirstDayOfWeek = 1;  // 1 = Sunday ... 7 = Saturday
    int m_nScrollPos = 55;
    int m_nScrollRange = 110;
    DayCallback m_pfnDayCallback;
    int m_nCurMonth = 0;
    BOOL m_bSelMarked = FALSE;  // as last painted
    QDate m_dtSelMarked;        // as last painted

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool InLimits(const QDate& d) const;
    bool FillMonth(const QDate& from);
    // Shows the month from `first`, kept within the limits, with `selected`
    // picked and the scroll box in the middle.
    void ShowMonth(const QDate& first, const QDate& selected, int month);
    bool Selected(int64_t dayValue) const;
    void Draw(QPainter& p);
};
