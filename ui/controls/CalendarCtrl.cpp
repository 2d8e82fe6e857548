/*
 * Shows a grid of kCells day cells, seven to a row, below a header of week-day names. FillMonth
 * fills the grid from the week start on or before a given date, clears the marks and notes, and
 * calls the owner's day callback for each cell. ShowMonth, SetYearMonth and SetToday choose that
 * date, and OnVScroll moves it by whole weeks. The selection is the inclusive range between two
 * day values, which count seconds from 1970-01-01 at the start of each day. Draw paints the
 * selection and records whether a selected cell is marked; GetSelectedDate makes the same check
 * without painting.
 */
#include "ui/controls/CalendarCtrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "res/Language.h"
#include "ui/controls/SkinDraw.h"

namespace {

using lumivo::ColorFromRef;

constexpr COLORREF kBack = 0x535353;
constexpr COLORREF kSelected = 0x767676;
constexpr COLORREF kMarkedSelected = 0xC83200;
constexpr COLORREF kMarked = 0xFF7600;
constexpr COLORREF kTextHighlighted = 0x0000FF;
constexpr COLORREF kText = 0xFFFFFF;
constexpr COLORREF kTextFirstColumn = 0x000000;
constexpr COLORREF kTextOtherMonth = 0x404040;
// Column i always shows string kFirstDayName + i, whatever m_nFirstDayOfWeek is.
constexpr UINT kFirstDayName = 1343;
// Blank pixels kept on each side of a week-day name, and the smallest
// header font.
constexpr int kHeaderGap = 2;
constexpr int kHeaderMinPixels = 8;

const QDate kEpoch(1970, 1, 1);

// A function-local static, so every calendar shares one hook; it stays empty until SetTodaySource
// is called.
CCalendarCtrl::TodaySource& TodayHook() {
    static CCalendarCtrl::TodaySource source;
    return source;
}

}  // namespace

void CCalendarCtrl::SetTodaySource(TodaySource source) { TodayHook() = std::move(source); }

CCalendarCtrl::CCalendarCtrl(QWidget* parent) : QWidget(parent) {
    m_font = lumivo::UiFont(13, 400);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CCalendarCtrl::~CCalendarCtrl() = default;

// For example, 1970-01-02 gives 86400 and 1969-12-31 gives -86400; an invalid date gives -1, which
// is no multiple of 86400 and so matches no valid cell.
int64_t CCalendarCtrl::DayValue(const QDate& date) {
    if (!date.isValid())
        return -1;
    return kEpoch.daysTo(date) * 86400;
}

QDate CCalendarCtrl::DateFromDayValue(int64_t dayValue) {
    // Division truncates toward zero, so a negative value with a remainder steps back one day: -1
    // gives 1969-12-31, and so does -86400.
    int64_t days = dayValue / 86400;
    if (dayValue % 86400 < 0)
        --days;
    return kEpoch.addDays(days);
}

// Both limits are exclusive, so a date equal to m_dtMin or m_dtMax is refused.
bool CCalendarCtrl::InLimits(const QDate& d) const { return d.isValid() && m_dtMin < d && d < m_dtMax; }

bool CCalendarCtrl::FillMonth(const QDate& from) {
    if (!InLimits(from))
        return false;
    m_dtFirstShown = from;
    // A first day outside 1..7 counts as 1.
    const int f = (m_nFirstDayOfWeek >= 1 && m_nFirstDayOfWeek <= 7) ? m_nFirstDayOfWeek : 1;
    const int w = from.dayOfWeek() % 7;  // 0 = Sunday
    // Qt numbers Monday as 1 and Sunday as 7, and % 7 turns Sunday into 0. For a Wednesday (w = 3)
    // and f = 2 the offset is 2 and the grid starts on Monday; with f = 1 it is 3 and the grid
    // starts on Sunday.
    const int offset = ((w - (f - 1)) % 7 + 7) % 7;
    const QDate first = from.addDays(-offset);
    for (int i = 0; i < kCells; ++i) {
        m_cells[i].date = first.addDays(i);
        m_cells[i].marked = 0;
        m_cells[i].notes.clear();
    }
    // Runs after the marks are cleared, so marks the callback sets, for instance through MarkDate,
    // survive this fill.
    if (m_pfnDayCallback)
        for (int i = 0; i < kCells; ++i)
            m_pfnDayCallback(this, DayValue(m_cells[i].date));
    update();
    return true;
}

void CCalendarCtrl::ShowMonth(const QDate& first, const QDate& selected, int month) {
    QDate d = first;
    // An invalid date passes through unchanged, and FillMonth then refuses it, leaving the cells
    // as they were; the selection, month and scroll position below are set either way.
    if (d.isValid()) {
        if (d > m_dtMax)
            d = m_dtMax;
        else if (d < m_dtMin)
            d = m_dtMin;
    }
    FillMonth(d);
    m_llSelA = m_llSelB = DayValue(selected);
    m_nCurMonth = month;
    // Recentres the scroll position so the view can move either way.
    m_nScrollPos = m_nScrollRange / 2;
}

void CCalendarCtrl::SetYearMonth(int year, int month) {
    const QDate given(year, month, 1);
    ShowMonth(given, given, month);
}

// The hook, when set, replaces the system date.
void CCalendarCtrl::SetToday() {
    const QDate today = TodayHook() ? TodayHook()() : QDate::currentDate();
    ShowMonth(QDate(today.year(), today.month(), 1), today, today.month());
}

void CCalendarCtrl::MarkDate(const QDate& date) {
    const int64_t v = DayValue(date);
    // Only cells on show are marked, and the next FillMonth clears them again.
    for (CalendarCell& cell : m_cells)
        if (cell.date.isValid() && DayValue(cell.date) == v)
            cell.marked = 1;
}

CalendarCell* CCalendarCtrl::FindCell(int64_t dayValue) {
    for (CalendarCell& cell : m_cells)
        if (cell.date.isValid() && DayValue(cell.date) == dayValue)
            return &cell;
    return nullptr;
}

bool CCalendarCtrl::Selected(int64_t v) const {
    // Inclusive, with the two ends in either order.
    return std::min(m_llSelA, m_llSelB) <= v && v <= std::max(m_llSelA, m_llSelB);
}

BOOL CCalendarCtrl::IsSelectedDayMarked() const {
    for (const CalendarCell& cell : m_cells)
        if (cell.marked && cell.date.isValid() && Selected(DayValue(cell.date)))
            return TRUE;
    return FALSE;
}

QDate CCalendarCtrl::GetSelectedDate() const {
    // As painting would report it: the last selected and marked cell.
    QDate found;
    for (const CalendarCell& cell : m_cells)
        if (cell.marked && cell.date.isValid() && Selected(DayValue(cell.date)))
            found = cell.date;
    // With no marked cell selected, it falls back to the day of m_llSelA.
    return found.isValid() ? found : DateFromDayValue(m_llSelA);
}

int CCalendarCtrl::HitTest(int x, int y) const {
    const int cw = width() / 7;
    const int rh = (height() - kHeaderHeight) / 6;
    // A point on the header's bottom line (y == kHeaderHeight) is outside too.
    if (y <= kHeaderHeight || cw == 0 || rh <= 0 || x < 0)
        return -1;
    const int r = (y - kHeaderHeight) / rh;
    const int c = x / cw;
    // Leftover pixels beyond seven full columns or six full rows miss: with width 285, cw is 40,
    // so x = 282 gives column 7 and -1.
    if (r < 0 || r >= 6 || c < 0 || c >= 7)
        return -1;
    return r * 7 + c;
}

QRect CCalendarCtrl::CellRect(int index, bool forPainting) const {
    const int cw = width() / 7;
    const int rh = (height() - kHeaderHeight) / 6;
    const int r = index / 7;
    const int c = index % 7;
    const int left = c * cw;
    const int top = kHeaderHeight + r * rh;
    int right = left + cw;
    int bottom = top + rh;
    // When painting, the last column and row stretch to the widget's edge to cover those leftover
    // pixels; hit testing keeps the even cells.
    if (forPainting) {
        if (c == 6)
            right = width();
        if (r == 5)
            bottom = height();
    }
    // QRect built from two points is inclusive, hence the -1.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void CCalendarCtrl::OnLButtonDown(int x, int y, bool ctrl, bool shift) {
    // Shift cancels Control; a Control click alone selects nothing.
    if (shift)
        ctrl = false;
    const int cell = HitTest(x, y);
    if (cell >= 0 && !ctrl && InLimits(m_cells[cell].date)) {
        // A click selects one day and only within the limits.
        m_llSelA = m_llSelB = DayValue(m_cells[cell].date);
        update();
    }
}

void CCalendarCtrl::OnVScroll(int code, int pos) {
    int s = 0;
    switch (code) {
    // Page and top or bottom moves step one week, like line moves.
    case kLineUp:
    case kPageUp:
    case kTop:
        s = -1;
        break;
    case kLineDown:
    case kPageDown:
    case kBottom:
        s = 1;
        break;
    case kThumbTrack:
        // For example, thumb position 7 with a scroll position of 5 moves the grid two weeks
        // forward.
        s = pos - m_nScrollPos;
        break;
    default:
        break;
    }
    m_nScrollPos += s;
    if (s != 0 && m_dtFirstShown.isValid()) {
        const QDate moved = m_dtFirstShown.addDays(7LL * s);
        // A move that FillMonth refuses is undone on the scroll position as well.
        if (!FillMonth(moved))
            m_nScrollPos -= s;
    } else if (s != 0) {
        m_nScrollPos -= s;
    }
}

void CCalendarCtrl::Draw(QPainter& p) {
    const QRect client = rect();
    p.fillRect(client, ColorFromRef(kBack));
    const int cw = width() / 7;
    QString names[7];
    for (int i = 0; i < 7; ++i)
        names[i] = lumivo::LoadUiString(kFirstDayName + i).left(32);
    // Every name keeps a gap to its neighbours: the header's font shrinks
    // until the widest fits, and a name still too wide is elided.
    const int room = std::max(0, cw - 2 * kHeaderGap);
    QFont header = m_font;
    for (;;) {
        const QFontMetrics fm(header);
        int widest = 0;
        for (const QString& name : names)
            widest = std::max(widest, fm.horizontalAdvance(name));
        if (widest <= room || header.pixelSize() <= kHeaderMinPixels)
            break;
        header.setPixelSize(header.pixelSize() - 1);
    }
    p.setFont(header);
    const QFontMetrics fm(header);
    for (int i = 0; i < 7; ++i) {
        p.setPen(ColorFromRef(0xFFFFFF));
        const QString name =
            fm.horizontalAdvance(names[i]) <= room ? names[i] : fm.elidedText(names[i], Qt::ElideRight, room);
        p.drawText(QRect(i * cw + kHeaderGap, 0, room, kHeaderHeight), Qt::AlignHCenter | Qt::AlignTop, name);
    }
    p.setFont(m_font);
    // Draw records these as a side effect, which is why it is not const.
    m_bSelMarked = FALSE;
    for (int i = 0; i < kCells; ++i) {
        const CalendarCell& cell = m_cells[i];
        QRect rc = CellRect(i, true);
        bool highlighted = false;
        if (cell.date.isValid() && Selected(DayValue(cell.date))) {
            p.fillRect(rc, ColorFromRef(kSelected));
            highlighted = true;
            if (cell.marked) {
                m_bSelMarked = TRUE;
                m_dtSelMarked = cell.date;
            }
        }
        if (cell.marked) {
            // A mark paints over the selection fill, using its own colour for marked days that are
            // also selected.
            p.fillRect(rc, ColorFromRef(highlighted ? kMarkedSelected : kMarked));
            highlighted = true;
        }
        rc.adjust(1, 1, -1, -1);
        COLORREF text = highlighted ? kTextHighlighted : kText;
        // The first column's colour overrides the highlight, and a day of another month overrides
        // both.
        if (i % 7 == 0)
            text = kTextFirstColumn;
        const int month = cell.date.isValid() ? cell.date.month() : -1;
        if (month != m_nCurMonth)
            text = kTextOtherMonth;
        p.setPen(ColorFromRef(text));
        const int day = cell.date.isValid() ? cell.date.day() : -1;
        p.drawText(rc, Qt::AlignCenter, QString::number(day));
    }
}

QImage CCalendarCtrl::Render() {
    // At least 1x1, so a widget of zero size still gets a valid opaque image.
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter p(&img);
    Draw(p);
    p.end();
    return img;
}

void CCalendarCtrl::paintEvent(QPaintEvent*) {
    const QImage img = Render();
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void CCalendarCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pt = event->position().toPoint();
        OnLButtonDown(pt.x(), pt.y(), event->modifiers() & Qt::ControlModifier, event->modifiers() & Qt::ShiftModifier);
    }
    // The base class handler runs after every press, left or not.
    QWidget::mousePressEvent(event);
}
