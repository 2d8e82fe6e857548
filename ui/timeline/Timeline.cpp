/*
 * Draws recorded stretches of time as bars in rows under a time ruler, with a play head the user
 * drags or pages to choose a moment to play. The view covers one zoom level's length, from a whole
 * day down to a minute, and its start is aligned down to that level; TimeToX and XToTime convert
 * between times and pixels in the time columns to the right of the name column. AddSegment puts
 * stretches in row 0. UpdateRowRanges must then sort them and rebuild the running latest ends,
 * which drawing uses to skip stretches before the view and snapping uses for the row ranges. A
 * mouse release or a page command snaps the position to recorded time and hands it to the host,
 * and paging never leaves the day of the view.
 */
#include "ui/timeline/Timeline.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/Debug.h"
#include "ui/controls/SkinDraw.h"
#include "ui/timeline/TimelineArt.h"
#include "ui/timeline/TimelineHost.h"
#include "ui/timeline/TrackBar.h"

namespace {

using lumivo::ColorFromRef;
using lumivo::LineTo;

// View length in seconds for each zoom level, from the whole day at level 0 to a minute at the
// finest; ZoomSpan reads it.
constexpr int kSpans[CTimeline::kZoomLevels] = {86400, 43200, 21600, 10800, 7200, 3600,
                                                 2160,  1440,  720,   360,   120,  60};

// Blank pixels kept between two ruler labels.
constexpr int kRulerLabelGap = 6;

constexpr COLORREF kClient = 0x767676;
constexpr COLORREF kRowBand = 0x5D5D5D;
constexpr COLORREF kBelowRows = 0x767676;
constexpr COLORREF kSelection = 0x313131;
constexpr COLORREF kCurRowCell = 0xED9208;
constexpr COLORREF kKindColour = 0xFFD59E;
constexpr COLORREF kGridPen = 0x313131;
constexpr COLORREF kBorderPen = 0x414141;
constexpr COLORREF kCaptionText = 0xCCCCCC;
// The stretch kinds, each a single bit tested against Row::kinds; DrawRowSegments draws one pass
// per kind in this order, so a later pass paints over an earlier one where they overlap.
constexpr int kKindPasses[7] = {8, 16, 4, 1, 2, 32, 64};
constexpr int kDay = 86400;

const QString kInvalidDate = QStringLiteral("Date input is invalid");
const QString kTimelineCaption = QStringLiteral("Timeline");

// A function-local static, so the hook exists before the first constructor reads it; an empty hook
// means the system clock is used.
CTimeline::NowSource& NowHook() {
    static CTimeline::NowSource source;
    return source;
}

// Rounds toward negative infinity, unlike /. Example: FloorDiv(-1, 86400) is -1 where -1 / 86400
// is 0, so DayOf(-1) is -1 and SecondOfDay(-1) is 86399.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t DayOf(LocalSeconds t) { return FloorDiv(t, kDay); }
int SecondOfDay(LocalSeconds t) { return static_cast<int>(t - DayOf(t) * kDay); }

// The low 32 bits, as the timeline's 32-bit times hold them.
int Low32(LocalSeconds t) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(t))); }

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

QString CalendarText(const char* fmt, LocalSeconds t) {
    std::tm tm{};
    SecondsToCalendar(t, &tm);
    return QString::asprintf(fmt, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

const std::vector<TimelineSegment>& NoSegments() {
    static const std::vector<TimelineSegment> none;
    return none;
}

}  // namespace

void CTimeline::SetNowSource(NowSource source) { NowHook() = std::move(source); }

int CTimeline::ZoomSpan(int level) { return (level >= 0 && level < kZoomLevels) ? kSpans[level] : 0; }

CTimeline::CTimeline(QWidget* parent) : QWidget(parent), m_rows(kMaxRows) {
    m_fontRuler = lumivo::UiFont(11, 400);
    m_fontCaption = m_fontRuler;
    m_bmpHeadLine = lumivo::LoadTimelineBitmap(lumivo::kBmpHeadLine);
    m_bmpHeadKnob = lumivo::LoadTimelineBitmap(lumivo::kBmpHeadKnob);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);

    // The position starts at the local time now, or at the test hook's time, and the view is
    // aligned around it.
    const LocalSeconds now = NowHook() ? NowHook()() : UtcToLocalSeconds(static_cast<int64_t>(std::time(nullptr)));
    m_tPosition = now;
    m_tPrevPosition = now;
    SetView(now);
    m_bScrollBar = TRUE;
}

CTimeline::~CTimeline() = default;

void CTimeline::BindPageButtons(QWidget* pgUp, QWidget* pgDn) {
    m_pBtnPgUp = pgUp;
    m_pBtnPgDn = pgDn;
    UpdatePageButtons();
}

void CTimeline::SetTickSource(TickSource source) { m_tick = std::move(source); }

// Milliseconds of a monotonic clock unless a test tick source is set; OnCommand uses it to
// debounce paging.
uint64_t CTimeline::Tick() const {
    if (m_tick)
        return m_tick();
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CTimeline::Redraw(bool) { update(); }

int CTimeline::CurRowOrZero() const { return (m_nCurRow >= 0 && m_nCurRow < m_nRowCount) ? m_nCurRow : 0; }

// --- view and mapping ---

LocalSeconds CTimeline::AlignToZoom(LocalSeconds t) const {
    std::tm tm{};
    SecondsToCalendar(Low32(t), &tm);
    int& h = tm.tm_hour;
    int& m = tm.tm_min;
    int& s = tm.tm_sec;
    static const int kHourStep[] = {0, 12, 6, 3, 2};
    static const int kMinuteStep[] = {30, 20, 10, 5, 2};
    // Snaps the time down to a boundary of its level: midnight at 0, a multiple of 12, 6, 3 or 2
    // hours at 1 to 4, the hour at 5, a multiple of 30, 20, 10, 5 or 2 minutes at 6 to 10, the
    // minute at 11. Example: 14:47:31 becomes 12:00:00 at level 3 and 14:40:00 at level 7.
    if (m_nZoom == 0) {
        h = m = s = 0;
    } else if (m_nZoom >= 1 && m_nZoom <= 4) {
        h = h / kHourStep[m_nZoom] * kHourStep[m_nZoom];
        m = s = 0;
    } else if (m_nZoom == 5) {
        m = s = 0;
    } else if (m_nZoom >= 6 && m_nZoom <= 10) {
        m = m / kMinuteStep[m_nZoom - 6] * kMinuteStep[m_nZoom - 6];
        s = 0;
    } else if (m_nZoom == 11) {
        s = 0;
    }
    return CalendarToSeconds(tm);
}

void CTimeline::SetView(LocalSeconds around) {
    m_tViewStart = AlignToZoom(around);
    m_tViewEnd = m_tViewStart + Span();
    RecomputeHead();
}

int CTimeline::TimeToX(LocalSeconds t) const {
    const int64_t span = Span();
    if (span <= 0)
        return m_nMargin;
    // 64-bit product; a time far outside the view stays far outside without overflowing.
    const int64_t dt = std::clamp<int64_t>(t - m_tViewStart, -(int64_t(1) << 40), int64_t(1) << 40);
    // Example: a 3600-second view 720 pixels wide puts start + 1800 at m_nMargin + 360.
    const int64_t x = m_nMargin + dt * m_nWidth / span;
    return static_cast<int>(std::clamp<int64_t>(x, INT_MIN / 2, INT_MAX / 2));
}

LocalSeconds CTimeline::XToTime(int x) const {
    if (m_nWidth <= 0)
        return m_tViewStart;
    // The inverse of TimeToX, truncating toward zero: with the same view, m_nMargin + 360 maps
    // back to start + 1800. A zero width gives the view start.
    return m_tViewStart + (static_cast<int64_t>(x) - m_nMargin) * Span() / m_nWidth;
}

void CTimeline::RecomputeHead() { m_nHeadX = TimeToX(m_tPosition); }

void CTimeline::DebugViewLine(LocalSeconds t) const {
    if (!lumivo::DebugEnabled())
        return;
    const QByteArray line = CalendarText("SEEK: %.4d-%.2d-%.2d %.2d:%.2d:%.2d\r\n", t).toUtf8();
    lumivo::DebugOutput(line.constData());
}

// --- zoom ---

int CTimeline::ZoomIn() {
    // The new view is aligned around the play position; each level's alignment step is no longer
    // than its span, so the head stays in view. At the finest level nothing changes and the level
    // is returned unchanged.
    if (m_nZoom < kZoomLevels - 1) {
        ++m_nZoom;
        SetView(m_tPosition);
        DebugViewLine(m_tViewStart);
        DebugViewLine(m_tViewEnd);
        UpdatePageButtons();
        Redraw(false);
    }
    return m_nZoom;
}

void CTimeline::ZoomOut() {
    if (m_nZoom > 0) {
        --m_nZoom;
        SetView(m_tPosition);
        UpdatePageButtons();
        Redraw(false);
    }
}

void CTimeline::SetZoomLevel(int level) {
    if (level < 0 || level >= kZoomLevels)
        return;
    // Sets the level one step away and lets ZoomIn or ZoomOut take the last step, so the view, the
    // page buttons and the redraw all come from them. Example: level 5 sets 6 and zooms out; level
    // 11 sets 10 and zooms in.
    if (level == kZoomLevels - 1) {
        m_nZoom = kZoomLevels - 2;
        ZoomIn();
    } else if (level == 0) {
        m_nZoom = 1;
        ZoomOut();
    } else {
        m_nZoom = level + 1;
        ZoomOut();
    }
    // The track bar's thumbs move to the selection's x positions in the new view, 0 for an edge
    // that falls outside it.
    if (m_pTrackBar) {
        m_pTrackBar->m_nThumbX1 = SelStartX();
        m_pTrackBar->m_nThumbX2 = SelEndX();
        m_pTrackBar->update();
    }
}

void CTimeline::ShowWholeDay() {
    m_nZoom = 1;
    ZoomOut();
    if (m_pTrackBar)
        m_pTrackBar->SyncThumbsToTimeline();
}

void CTimeline::FollowPlaybackTime(int t) {
    // A time outside the view goes through the whole-day view, where SetPosition can reach it
    // without paging, before the old level is restored around it.
    if (t < m_tViewStart || t >= m_tViewEnd) {
        const int level = m_nZoom;
        ShowWholeDay();
        SetPosition(t, TRUE);
        SetZoomLevel(level);
    }
    SetPosition(t, TRUE);
}

// --- paging ---

BOOL CTimeline::CanPagePrev() const { return m_nZoom != 0 && SecondOfDay(m_tViewStart) != 0; }

// The next view starts at this view's end: allowed while that is still the
// same day, so the day's last minute can be reached at the finest level.
BOOL CTimeline::CanPageNext() const { return m_nZoom != 0 && DayOf(m_tViewEnd) == DayOf(m_tViewStart); }

void CTimeline::UpdatePageButtons() {
    // Hidden with the timeline: the buttons belong to its panel.
    const bool shown = !isHidden();
    if (m_pBtnPgUp)
        m_pBtnPgUp->setVisible(shown && CanPagePrev());
    if (m_pBtnPgDn)
        m_pBtnPgDn->setVisible(shown && CanPageNext());
}

void CTimeline::ClearSelection() {
    if (m_pTrackBar == nullptr)
        return;
    m_nSelStart = m_nSelEnd = 0;
    m_pTrackBar->ClearThumbs();
}

void CTimeline::PageNext() {
    if (!CanPageNext())
        return;
    // The view moves one span later; CanPageNext has already checked that it still starts on the
    // same day.
    m_tViewStart += Span();
    m_tViewEnd += Span();
    RecomputeHead();
    m_ullLastPageTick = 0;
    const int r = CurRowOrZero();
    // The position goes to the page's first recorded moment in the current row, else to the first
    // shown stretch's clipped start, else to the view start.
    const int start = PageStartTime(r);
    m_tPrevPosition = m_tPosition;
    if (start != 0) {
        m_tPosition = start;
    } else {
        const int first = FirstShownStart(r);
        m_tPosition = first != 0 ? first : m_tViewStart;
    }
    RecomputeHead();
    ClearSelection();
    UpdatePageButtons();
    Redraw(true);
}

void CTimeline::PagePrev() {
    if (!CanPagePrev())
        return;
    // Never into the day before: a span that does not divide the time since
    // midnight stops at midnight.
    const LocalSeconds midnight = DayOf(m_tViewStart) * kDay;
    // Example: at level 6 a view from 00:30 to 01:06 pages back to 00:00 to 00:36, not to 23:54 of
    // the day before.
    m_tViewStart = std::max(m_tViewStart - Span(), midnight);
    m_tViewEnd = m_tViewStart + Span();
    RecomputeHead();
    const int r = CurRowOrZero();
    // The position goes to the latest recorded end on the new page and is then kept no later than
    // the last shown moment of the view; with nothing shown it falls back to the view start.
    const int end = PageEndTime(r);
    if (end != 0) {
        m_tPrevPosition = m_tPosition;
        m_tPosition = end;
    }
    const int last = LastShownEnd(r);
    if (m_tPosition > last) {
        m_tPrevPosition = m_tPosition;
        m_tPosition = last != 0 ? last : m_tViewStart;
    }
    RecomputeHead();
    ClearSelection();
    UpdatePageButtons();
    Redraw(true);
}

// --- position ---

void CTimeline::SetPosition(LocalSeconds t, BOOL follow) {
    // Ignored while the head is being dragged, for any time before the first day (0 included), and
    // for the current position.
    if (m_bTracking || t < kDay || t == m_tPosition)
        return;
    // The view jumps only for a time on another day; a time elsewhere on the same day is reached
    // by a single page step in the branch below.
    if ((t < m_tViewStart || t >= m_tViewEnd) && DayOf(t) != DayOf(m_tPosition))
        SetView(t);
    m_tPosition = t;
    const int r = CurRowOrZero();
    // Example for the clamp: with recorded time in the view from 10:05 to 10:40, asking for 10:00
    // puts the position at 10:05.
    if (!m_rows[r].shown.empty() && !follow) {
        // Inside the recorded part of the view; with nothing recorded in the
        // view the time stays as given.
        const int first = FirstShownStart(r);
        const int last = LastShownEnd(r);
        if (first != 0 && first > t)
            m_tPosition = first;
        else if (last != 0 && last < t)
            m_tPosition = last;
    } else {
        // A page step sets the position from the page's recorded time, so the given time may not
        // be kept exactly.
        if (t < m_tViewStart)
            PagePrev();
        else if (t >= m_tViewEnd)
            PageNext();
    }
    RecomputeHead();
    Redraw(false);
}

// --- segments ---

void CTimeline::AddSegment(int start, int end) {
    if (start > end) {
        if (m_pHost)
            m_pHost->ShowTimelineMessage(kInvalidDate, kTimelineCaption);
        else
            lumivo::DebugOutput("Timeline: Date input is invalid\r\n");
        return;
    }
    Row& row = m_rows[0];
    // The first stretch added to an empty row 0 switches to the whole-day view at its start.
    if (row.all.empty()) {
        m_nZoom = 0;
        SetView(start);
        UpdatePageButtons();
    }
    TimelineSegment seg;
    // Stretches added here are of kind 1 and always go into the full list; they go into the shown
    // list only when kind 1 is in the mask. Row 0 stays unsorted until UpdateRowRanges runs.
    seg.kind = 1;
    seg.start = start;
    seg.end = end;
    row.all.push_back(seg);
    if (m_dwKindMask & 1u) {
        row.shown.push_back(seg);
        row.kinds |= 1u;
    }
    row.sorted = false;
}

void CTimeline::ClearSegments() {
    for (Row& row : m_rows) {
        row.shown.clear();
        row.all.clear();
        row.shownMaxEnd.clear();
        row.rowMin = row.rowMax = 0;
        row.kinds = 0;
        row.sorted = true;
    }
    m_tPosition = 0;
    // A head x of -1 lies left of the time columns, so DrawPlayHead skips the head.
    m_nHeadX = -1;
    Redraw(false);
}

void CTimeline::UpdateRowRanges() {
    const auto byStart = [](const TimelineSegment& a, const TimelineSegment& b) { return a.start < b.start; };
    // Only rows below the row count are tidied; any stretch whose end comes before its start is
    // made zero-length.
    for (int i = 0; i < m_nRowCount && i < kMaxRows; ++i) {
        Row& row = m_rows[i];
        // Both lists sorted by start, equal starts in the order added: a
        // search of an earlier day after a later one keeps both days right.
        std::stable_sort(row.shown.begin(), row.shown.end(), byStart);
        std::stable_sort(row.all.begin(), row.all.end(), byStart);
        for (TimelineSegment& seg : row.all)
            seg.end = std::max(seg.end, seg.start);
        for (TimelineSegment& seg : row.shown)
            seg.end = std::max(seg.end, seg.start);
        // shownMaxEnd[k] is the latest end among the first k+1 shown stretches, which lets
        // FirstCandidate binary-search it. Example: ends 10, 50, 30 give 10, 50, 50.
        row.shownMaxEnd.resize(row.shown.size());
        LocalSeconds maxEnd = LLONG_MIN;
        for (size_t k = 0; k < row.shown.size(); ++k) {
            maxEnd = std::max(maxEnd, row.shown[k].end);
            row.shownMaxEnd[k] = maxEnd;
        }
        // A row with nothing shown keeps its old rowMin and rowMax; SnapTarget skips such rows.
        if (!row.shown.empty()) {
            row.rowMin = row.shown.front().start;
            row.rowMax = maxEnd;
        }
        row.sorted = true;
    }
    Redraw(false);
}

const std::vector<TimelineSegment>& CTimeline::ShownSegments(int row) const {
    return (row >= 0 && row < kMaxRows) ? m_rows[row].shown : NoSegments();
}

const std::vector<TimelineSegment>& CTimeline::AllSegments(int row) const {
    return (row >= 0 && row < kMaxRows) ? m_rows[row].all : NoSegments();
}

BOOL CTimeline::HasSegments() const {
    for (int i = 0; i < m_nRowCount && i < kMaxRows; ++i)
        if (!m_rows[i].shown.empty())
            return TRUE;
    return FALSE;
}

// --- edge queries ---

int CTimeline::FirstShownStart(int row) const {
    // The earliest start among the shown stretches that overlap the view, clipped to the view
    // start; 0 when there is none. Example: in a 10:00 to 11:00 view, a stretch from 09:50 to
    // 10:10 gives 10:00.
    if (row < 0 || row >= kMaxRows)
        return 0;
    bool found = false;
    LocalSeconds best = 0;
    for (const TimelineSegment& s : m_rows[row].shown) {
        if (s.start < m_tViewEnd && s.end >= m_tViewStart && (!found || s.start < best)) {
            best = s.start;
            found = true;
        }
    }
    if (!found)
        return 0;
    return Low32(std::max(best, m_tViewStart));
}

// The latest end among overlapping shown stretches, kept one second before the view end so it
// stays inside the view; 0 when there is none.
int CTimeline::LastShownEnd(int row) const {
    if (row < 0 || row >= kMaxRows)
        return 0;
    bool found = false;
    LocalSeconds best = 0;
    for (const TimelineSegment& s : m_rows[row].shown) {
        if (s.start < m_tViewEnd && s.end >= m_tViewStart && (!found || s.end > best)) {
            best = s.end;
            found = true;
        }
    }
    if (!found)
        return 0;
    return Low32(best >= m_tViewEnd ? m_tViewEnd - 1 : best);
}

// A stretch covering the view start wins at once; otherwise the earliest start after it, up to and
// including the view end. 0 means nothing is recorded on the page.
int CTimeline::PageStartTime(int row) const {
    if (row < 0 || row >= kMaxRows)
        return 0;
    bool found = false;
    LocalSeconds best = 0;
    for (const TimelineSegment& s : m_rows[row].shown) {
        // A stretch running across the view's start puts the page at it.
        if (s.start <= m_tViewStart && s.end >= m_tViewStart)
            return Low32(m_tViewStart);
        if (s.start > m_tViewStart && s.start <= m_tViewEnd && (!found || s.start < best)) {
            best = s.start;
            found = true;
        }
    }
    return found ? Low32(best) : 0;
}

// A stretch covering the whole view gives the view end; otherwise the latest end of any stretch
// that starts or ends within the view, bounds included.
int CTimeline::PageEndTime(int row) const {
    if (row < 0 || row >= kMaxRows)
        return 0;
    bool found = false;
    LocalSeconds best = 0;
    for (const TimelineSegment& s : m_rows[row].shown) {
        if (s.start <= m_tViewStart && s.end >= m_tViewEnd)
            return Low32(m_tViewEnd);
        const bool startsIn = s.start >= m_tViewStart && s.start <= m_tViewEnd;
        const bool endsIn = s.end >= m_tViewStart && s.end <= m_tViewEnd;
        if ((startsIn || endsIn) && (!found || s.end > best)) {
            best = s.end;
            found = true;
        }
    }
    return found ? Low32(best) : 0;
}

// Reads row 0's full list, so hidden kinds count as recorded; both ends are inclusive.
BOOL CTimeline::IsRecordedTime(int t) const {
    for (const TimelineSegment& s : m_rows[0].all)
        if (s.start <= t && t <= s.end)
            return TRUE;
    return FALSE;
}

// A time inside a stretch stays as it is; otherwise the nearest start after it, or the latest end
// when no stretch starts after it. Example: stretches 100 to 200 and 300 to 400 give 300 for 250
// and 400 for 450.
int CTimeline::NextSegmentStart(int t) const {
    const auto& all = m_rows[0].all;
    if (all.empty())
        return 0;
    bool found = false;
    LocalSeconds best = 0;
    LocalSeconds latestEnd = all.front().end;
    for (const TimelineSegment& s : all) {
        if (s.start <= t && t <= s.end)
            return t;
        latestEnd = std::max(latestEnd, s.end);
        if (s.start > t && (!found || Distance(s.start, t) < Distance(best, t))) {
            best = s.start;
            found = true;
        }
    }
    return Low32(found ? best : latestEnd);
}

// The mirror of NextSegmentStart: with the same stretches, 250 gives 200 and 50 gives 100.
int CTimeline::PrevSegmentEnd(int t) const {
    const auto& all = m_rows[0].all;
    if (all.empty())
        return 0;
    bool found = false;
    LocalSeconds best = 0;
    LocalSeconds earliestStart = all.front().start;
    for (const TimelineSegment& s : all) {
        if (s.start <= t && t <= s.end)
            return t;
        earliestStart = std::min(earliestStart, s.start);
        if (s.end < t && (!found || Distance(s.end, t) < Distance(best, t))) {
            best = s.end;
            found = true;
        }
    }
    return Low32(found ? best : earliestStart);
}

// The nearest start after t or end before it in the row's full list; on equal distance the
// candidate found first stays. Example: stretches 100 to 200 and 300 to 400 with t at 240 give
// 200, 40 away against 60.
int CTimeline::NearestBoundary(int row, int t) const {
    if (row < 0 || row >= m_nRowCount || row >= kMaxRows)
        return 0;
    bool found = false;
    LocalSeconds best = 0;
    for (const TimelineSegment& s : m_rows[row].all) {
        if (s.start <= t && t <= s.end)
            return t;
        if (s.start > t && (!found || Distance(s.start, t) < Distance(best, t))) {
            best = s.start;
            found = true;
        }
        if (s.end < t && (!found || Distance(s.end, t) < Distance(best, t))) {
            best = s.end;
            found = true;
        }
    }
    return found ? Low32(best) : 0;
}

// -1 means the row shows nothing and 0 that the position lies strictly inside a shown stretch. Any
// other value is the time to snap to: the row range from UpdateRowRanges when the position is
// outside it, the nearest boundary when it is inside.
int CTimeline::SnapTarget(int row) const {
    if (row < 0 || row >= kMaxRows || m_rows[row].shown.empty())
        return -1;
    const Row& r = m_rows[row];
    const int pos = Low32(m_tPosition);
    if (pos < r.rowMin)
        return Low32(r.rowMin);
    if (pos > r.rowMax)
        return Low32(r.rowMax);
    for (const TimelineSegment& s : r.shown)
        if (s.start < pos && pos < s.end)
            return 0;
    return NearestBoundary(row, pos);
}

void CTimeline::SnapPosition() {
    // Nothing moves when the current row has the position inside recorded time, or when any other
    // row does; otherwise the candidate closest to the position across all rows wins.
    if (SnapTarget(m_nCurRow) == 0)
        return;
    const int pos = Low32(m_tPosition);
    bool found = false;
    int best = 0;
    for (int row = 0; row < m_nRowCount && row < kMaxRows; ++row) {
        const int c = SnapTarget(row);
        if (c == -1)
            continue;
        if (c == 0)
            return;
        if (!found || Distance(pos, c) < Distance(pos, best)) {
            best = c;
            found = true;
        }
    }
    if (found)
        m_tPosition = best;
}

// An unrecorded time goes forward to the next start when it is at or after p, the previous
// position, and back to the previous end when it is before it.
int CTimeline::SeekTarget(int t, int p) const {
    if (IsRecordedTime(t))
        return t;
    return t >= p ? NextSegmentStart(t) : PrevSegmentEnd(t);
}

int CTimeline::SelStartX() const {
    // Returns 0 when there is no selection or its edge lies outside the view; DrawRuler then uses
    // the view's own edge.
    if (m_nSelStart == 0 || m_nSelStart < m_tViewStart || m_nSelStart >= m_tViewEnd)
        return 0;
    return TimeToX(m_nSelStart);
}

int CTimeline::SelEndX() const {
    if (m_nSelEnd == 0 || m_nSelEnd < m_tViewStart || m_nSelEnd >= m_tViewEnd)
        return 0;
    return TimeToX(m_nSelEnd);
}

// --- rows ---

void CTimeline::ResetRows() {
    m_nRowCount = 1;
    m_nCurRow = 0;
    OnSize(width(), height());
    Redraw(true);
}

void CTimeline::SelectRow(int row) {
    if (row < 0 || row >= m_nRowCount)
        return;
    m_nCurRow = row;
    Redraw(false);
}

int CTimeline::ShownRowCount() const {
    return std::max(0, std::min(m_nVisibleRows, m_nRowCount - m_nFirstRow));
}

int CTimeline::RowFromPoint(int x, int y, bool nameColumn) const {
    const int left = nameColumn ? 0 : m_nMargin;
    // The name column counts only when nameColumn is set; a point right of the time columns, in
    // the header or below the last shown row gives -1. Example: a header of 30, rows of 20 and y
    // at 75 give row m_nFirstRow + 2.
    if (x < left || x > m_nMargin + m_nWidth || m_nRowHeight <= 0)
        return -1;
    const int shown = ShownRowCount();
    if (y < m_nHeaderHeight)
        return -1;
    const int i = (y - m_nHeaderHeight) / m_nRowHeight;
    if (i >= shown)
        return -1;
    return m_nFirstRow + i;
}

void CTimeline::OnSize(int cx, int cy) {
    // The width of the time columns: the client width less the name column and a right padding of
    // 9 pixels with the scroll bar, 1 without.
    const int pad = m_bScrollBar ? 9 : 1;
    m_nWidth = std::max(0, cx - pad - m_nNameWidth);
    RecomputeHead();
    int n = 0;
    if (m_nRowHeight > 0) {
        // Counts the whole rows under the header and a 15-pixel strip, plus one cut-off row when
        // more rows exist. Example: height 200, a header of 30 and rows of 20 leave 155, which
        // holds seven whole rows and a partly shown eighth when there are more than seven.
        const int avail = cy - m_nHeaderHeight - 15;
        n = std::max(0, avail / m_nRowHeight);
        if (avail > 0 && avail % m_nRowHeight > 0 && m_nRowCount > n)
            ++n;
    }
    m_nVisibleRows = n;
    // The first row is clamped so the last rows still fill the shown space.
    if (m_nRowCount <= n)
        m_nFirstRow = 0;
    else
        m_nFirstRow = std::clamp(m_nFirstRow, 0, m_nRowCount - n);
    UpdatePageButtons();
}

// --- commands ---

BOOL CTimeline::OnCommand(uintptr_t wParam, intptr_t) {
    // The command id is the low 16 bits of wParam; every path returns FALSE.
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id >= ID_TIMELINE_ROW_FIRST && id <= ID_TIMELINE_ROW_LAST) {
        setFocus();
        SelectRow(id - ID_TIMELINE_ROW_FIRST);
        return FALSE;
    }
    if (id != ID_TIMELINE_PGUP && id != ID_TIMELINE_PGDN)
        return FALSE;
    if (!HasSegments())
        return FALSE;  // before a time search there is nothing to page to
    const uint64_t now = Tick();
    // Page commands that come closer together than kPageDebounceMs are dropped; a stored tick of 0
    // lets the next one through.
    if (m_ullLastPageTick != 0 && now < m_ullLastPageTick + kPageDebounceMs)
        return FALSE;
    m_ullLastPageTick = now;
    if (id == ID_TIMELINE_PGUP)
        PagePrev();
    else
        PageNext();
    if (lumivo::DebugEnabled()) {
        const QString line = CalendarText("PGUP:CURRENT: %.4d-%.2d-%.2d %.2d:%.2d:%.2d", m_tPosition) +
                             CalendarText(" -- PREVCURRTIME: %.4d-%.2d-%.2d %.2d:%.2d:%.2d", m_tPrevPosition) +
                             QString::asprintf(" -- focusTimeline(%d)\r\n", m_nCurRow);
        lumivo::DebugOutput(line.toUtf8().constData());
    }
    // With the host ready, PgUp plays from the position snapped in the direction of the move, and
    // PgDn passes both times to the host's JumpToSegment.
    if (m_pHost && m_pHost->CheckSearchReady()) {
        const int pos = Low32(m_tPosition);
        const int prev = Low32(m_tPrevPosition);
        if (id == ID_TIMELINE_PGUP)
            m_pHost->OnPlayUsingTimelineSeekbar(SeekTarget(pos, prev));
        else
            m_pHost->JumpToSegment(pos, prev);
    }
    if (m_pTrackBar)
        m_pTrackBar->update();
    return FALSE;
}

// --- mouse and keys ---

void CTimeline::OnLButtonDown(int x, int y) {
    // The previous position is saved first so the release can tell which way the head moved.
    m_tPrevPosition = m_tPosition;
    const int rowsBottom = m_nHeaderHeight + ShownRowCount() * m_nRowHeight;
    const bool inViewX = x >= m_nMargin && x < m_nMargin + m_nWidth;
    const int row = RowFromPoint(x, y);
    // A press in the rows' time columns moves the head there, starts a drag and selects that row;
    // in the name column it only selects the row; in the header above the time columns it moves
    // the head and starts a drag on the current row.
    if (inViewX && y >= m_nHeaderHeight && y < rowsBottom && row >= 0) {
        m_nHeadX = x;
        m_tPosition = XToTime(x);
        m_bTracking = TRUE;
        SelectRow(row);
    } else if (x >= 0 && x < m_nMargin && y >= m_nHeaderHeight && y < rowsBottom) {
        const int nameRow = RowFromPoint(x, y, true);
        if (nameRow >= 0)
            SelectRow(nameRow);
    } else if (inViewX && y >= 0 && y < m_nHeaderHeight) {
        m_nHeadX = x;
        m_tPosition = XToTime(x);
        if (m_nCurRow >= 0)
            SelectRow(m_nCurRow);
        m_bTracking = TRUE;
    }
    setFocus();
}

void CTimeline::OnMouseMove(int x, int) {
    // A move outside the time columns leaves the head where it was last placed instead of clamping
    // it to the edge.
    if (m_bTracking && x >= m_nMargin && x <= m_nMargin + m_nWidth - 1) {
        m_nHeadX = x;
        m_tPosition = XToTime(x);
        Redraw(false);
    }
}

void CTimeline::OnLButtonUp(int, int) {
    if (!m_bTracking)
        return;
    m_bTracking = FALSE;
    if (m_nCurRow >= 0) {
        // The time under the pointer at release, before any snapping.
        const int released = Low32(m_tPosition);
        SnapPosition();
        RecomputeHead();
        if (m_pHost && m_pHost->CheckSearchReady()) {
            int target = SeekTarget(Low32(m_tPosition), Low32(m_tPrevPosition));
            // A release after a stretch, pulled back onto its end, wants the
            // stretch's last picture: the moment the recording stopped, not
            // the first picture of its last second.
            if (target < released && !IsRecordedTime(released) && target < INT_MAX)
                ++target;
            m_pHost->OnPlayUsingTimelineSeekbar(target);
        }
    }
    Redraw(false);
}

void CTimeline::OnKeyDown(int key) {
    // Left and Down move to the next row, Up and Right to the previous one, and PageUp and
    // PageDown move by the number of visible rows; any other key is ignored.
    const int last = m_nRowCount - 1;
    const int visible = std::max(1, m_nVisibleRows);
    int row = m_nCurRow;
    switch (key) {
    case Qt::Key_PageUp:
        row = std::max(0, row - visible);
        break;
    case Qt::Key_PageDown:
        row = std::min(last, row + visible);
        break;
    case Qt::Key_End:
        row = last;
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        if (row < last)
            ++row;
        break;
    case Qt::Key_Up:
    case Qt::Key_Right:
        if (row > 0)
            --row;
        break;
    default:
        return;
    }
    // The first shown row scrolls only as far as needed to keep the new row in sight.
    if (row < m_nFirstRow)
        m_nFirstRow = row;
    else if (row >= m_nFirstRow + visible)
        m_nFirstRow = row - visible + 1;
    SelectRow(row);
}

// --- painting ---

QString CTimeline::CaptionText() const {
    return QString(QChar(0x25BA)) + CalendarText(" %.4d-%.2d-%.2d %.2d:%.2d:%.2d", m_tPosition);
}

void CTimeline::DrawBackground(QPainter& p, const QRect& client) const {
    // Fills the client area, then the band under the shown rows, then the area below them, and
    // draws the line under the header.
    p.fillRect(client, ColorFromRef(kClient));
    const int bandBottom = m_nHeaderHeight + ShownRowCount() * m_nRowHeight;
    p.fillRect(QRect(0, m_nHeaderHeight, client.width(), bandBottom - m_nHeaderHeight), ColorFromRef(kRowBand));
    p.fillRect(QRect(0, bandBottom, client.width(), client.height() - bandBottom), ColorFromRef(kBelowRows));
    p.setPen(ColorFromRef(kBorderPen));
    LineTo(p, m_nMargin, m_nHeaderHeight, client.width(), m_nHeaderHeight);
}

namespace {

// The ruler's points over the view: offset k from the view start, second of
// the day s, and whether s falls on a label.
template <typename Fn>
void ForEachRulerPoint(LocalSeconds viewStart, int span, int labels, int ticks, Fn&& fn) {
    // Finds the first tick by stepping one second at a time from the view start, then walks in
    // tick steps up to and including the view's end; the second of the day wraps at midnight.
    // Example: a 3600-second view from 10:07:00 with 12 ticks steps every 300 seconds, so the
    // first tick is 10:10:00 at offset 180.
    if (span <= 0)
        return;
    const int labelStep = std::max(1, labels > 0 ? span / labels : span);
    const int tickStep = std::max(1, ticks > 0 ? span / ticks : span);
    int s = SecondOfDay(viewStart);
    int k = 0;
    while (s % tickStep != 0) {
        s = (s + 1) % kDay;
        ++k;
    }
    while (k <= span) {
        fn(k, s, s % labelStep == 0, tickStep);
        s = (s + tickStep) % kDay;
        k += tickStep;
    }
}

}  // namespace

void CTimeline::DrawRuler(QPainter& p) {
    int x1 = SelStartX();
    int x2 = SelEndX();
    bool draw = true;
    // When neither selection edge is in the view, the band covers the whole width, but only if the
    // selection starts at or before the view and ends after it; a single missing edge is replaced
    // by the view's edge.
    if (x1 == 0 && x2 == 0) {
        draw = m_nSelStart != 0 && m_nSelEnd != 0 && m_nSelStart <= m_tViewStart && m_nSelEnd > m_tViewEnd;
        x1 = m_nMargin;
        x2 = m_nMargin + m_nWidth;
    } else {
        if (x1 == 0)
            x1 = m_nMargin;
        if (x2 == 0)
            x2 = m_nMargin + m_nWidth;
        x2 = std::max(x2, x1);
    }
    if (draw) {
        p.fillRect(QRect(x1, 1, x2 - x1, m_nRowHeight - 2), ColorFromRef(kSelection));
        if (m_pTrackBar) {
            m_pTrackBar->m_nHighlightX1 = x1;
            m_pTrackBar->m_nHighlightX2 = x2;
        }
    }

    p.setFont(m_fontRuler);
    p.setPen(ColorFromRef(0x000000));
    for (const RulerLabel& label : RulerLabels())
        p.drawText(label.rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label.text);
}

std::vector<CTimeline::RulerLabel> CTimeline::RulerLabels() const {
    std::vector<RulerLabel> out;
    const int span = Span();
    const int limit = m_nMargin + m_nWidth + 10;
    const QFontMetrics metrics(m_fontRuler);
    ForEachRulerPoint(m_tViewStart, span, m_nLabelsPerSpan, m_nTicksPerSpan, [&](int k, int s, bool isLabel, int) {
        if (!isLabel)
            return;
        const int x = m_nMargin + static_cast<int>(static_cast<int64_t>(m_nWidth) * k / span);
        if (x >= limit)
            return;
        const bool first = out.empty();
        int hour = s / 3600;
        const int minute = s % 3600 / 60;
        const int second = s % 60;
        // Midnight after the first label reads 24:00, so a view that ends at midnight ends with
        // 24:00 rather than 00:00; seconds appear only when they are not zero.
        if (s == 0 && !first)
            hour = 24;
        RulerLabel label;
        label.x = x;
        label.text = second == 0 ? QString::asprintf("%02d:%02d", hour, minute)
                                 : QString::asprintf("%02d:%02d:%02d", hour, minute, second);
        // The first label's box starts at its point, the box at the view's end ends at it, and any
        // other box is centred on it.
        if (first)
            label.rect = QRect(x, 1, 30, 29);
        else if (k == span)
            label.rect = QRect(x - 30, 1, 30, 29);
        else
            label.rect = QRect(x - 30, 1, 60, 29);
        // A label that would meet the previous one is left out; the one at
        // the view's end stays and its neighbour goes instead.
        const auto textLeft = [&](const RulerLabel& l) {
            return l.rect.left() + (l.rect.width() - metrics.horizontalAdvance(l.text)) / 2;
        };
        const auto meets = [&](const RulerLabel& prev, const RulerLabel& next) {
            return textLeft(next) < textLeft(prev) + metrics.horizontalAdvance(prev.text) + kRulerLabelGap;
        };
        if (k == span) {
            while (out.size() > 1 && meets(out.back(), label))
                out.pop_back();
        }
        if (!out.empty() && meets(out.back(), label))
            return;
        out.push_back(label);
    });
    return out;
}

void CTimeline::DrawRowGrid(QPainter& p, int i) const {
    const int y0 = m_nHeaderHeight + i * m_nRowHeight;
    const int y1 = y0 + m_nRowHeight;
    const int span = Span();
    p.setPen(ColorFromRef(kGridPen));
    const auto xAt = [&](int k) {
        return m_nMargin + static_cast<int>(static_cast<int64_t>(m_nWidth) * k / span);
    };
    ForEachRulerPoint(m_tViewStart, span, m_nLabelsPerSpan, m_nTicksPerSpan, [&](int k, int, bool label, int tick) {
        // A label point gets a line over the row's full height; any other tick gets three short
        // lines, half a step apart, in the lower half of the row.
        if (label) {
            const int x = xAt(k);
            LineTo(p, x, y0 + 1, x, y1);
        } else {
            for (int off : {k - tick / 2, k, k + tick / 2}) {
                const int x = xAt(off);
                LineTo(p, x, y1, x, y0 + m_nRowHeight / 2);
            }
        }
    });
    p.setPen(ColorFromRef(kBorderPen));
    LineTo(p, m_nMargin, y0, m_nMargin + m_nWidth, y0);
    LineTo(p, m_nMargin + m_nWidth - 1, y1, m_nMargin, y1);
    LineTo(p, m_nMargin, y1, m_nMargin, y0);
}

size_t CTimeline::FirstCandidate(const Row& row) const {
    // An unsorted row or a stale prefix makes drawing start from the first stretch. Example:
    // prefix ends 10, 50, 50, 90 with a view start of 50 give index 3.
    if (!row.sorted || row.shownMaxEnd.size() != row.shown.size())
        return 0;
    // Segments before this one all end at or before the view start.
    const auto it = std::upper_bound(row.shownMaxEnd.begin(), row.shownMaxEnd.end(), m_tViewStart);
    return static_cast<size_t>(it - row.shownMaxEnd.begin());
}

void CTimeline::DrawRowSegments(QPainter& p, int rowIndex, int x, int y, int w, int h) const {
    if (rowIndex < 0 || rowIndex >= kMaxRows || h <= 0)
        return;
    const Row& row = m_rows[rowIndex];
    const int64_t span = Span();
    if (span <= 0 || row.shown.empty())
        return;
    const size_t from = FirstCandidate(row);
    const QColor colour = ColorFromRef(kKindColour);
    for (int kind : kKindPasses) {
        if ((row.kinds & static_cast<unsigned>(kind)) == 0)
            continue;
        // Stretches in one pass share a colour: neighbouring ones that meet
        // on the same pixels are filled as one rectangle.
        int runX1 = 0, runX2 = 0;
        bool run = false;
        for (size_t k = from; k < row.shown.size(); ++k) {
            const TimelineSegment& s = row.shown[k];
            // In a sorted row, the first stretch that starts at or after the view end ends the
            // pass.
            if (row.sorted && s.start >= m_tViewEnd)
                break;
            if (s.kind != kind)
                continue;
            if (s.start >= m_tViewEnd || s.end <= m_tViewStart)
                continue;
            // Stretches that run past either edge are cut at the row's edges, and one narrower
            // than a pixel still gets a pixel. Example: stretches mapped to 10 to 20 and 20 to 35
            // merge into one rectangle from 10 to 35.
            const int x1 = s.start <= m_tViewStart ? x : x + static_cast<int>((s.start - m_tViewStart) * w / span);
            int x2 = s.end >= m_tViewEnd ? x + w : x + static_cast<int>((s.end - m_tViewStart) * w / span);
            if (x1 == x2)
                x2 = x1 + 1;
            if (x1 >= x2)
                continue;
            if (run && x1 >= runX1 && x1 <= runX2) {
                runX2 = std::max(runX2, x2);
                continue;
            }
            if (run)
                p.fillRect(QRect(runX1, y, runX2 - runX1, h), colour);
            runX1 = x1;
            runX2 = x2;
            run = true;
        }
        if (run)
            p.fillRect(QRect(runX1, y, runX2 - runX1, h), colour);
    }
}

void CTimeline::DrawRowHeader(QPainter& p, int rowIndex, int i) const {
    if (m_nMargin <= 0 || rowIndex < 0 || rowIndex >= kMaxRows)
        return;
    const int y0 = m_nHeaderHeight + i * m_nRowHeight;
    const QRect cell(0, y0, m_nMargin, m_nRowHeight);
    const QWidget* top = window();
    // The text is greyed when the top-level window is disabled; the current row gets a highlighted
    // cell.
    const bool enabled = top ? top->isEnabled() : isEnabled();
    QColor text = ColorFromRef(0xA1A1A1);
    if (enabled) {
        if (rowIndex == m_nCurRow) {
            p.fillRect(cell, ColorFromRef(kCurRowCell));
            text = ColorFromRef(0xFFFFFF);
        } else {
            text = ColorFromRef(0x363636);
        }
    }
    p.setPen(ColorFromRef(kBorderPen));
    p.drawRect(cell.adjusted(0, 0, -1, -1));
    // The text starts further right when the rows have buttons, and an ellipsis cuts it to fit.
    const int left = m_bRowButtons ? 21 : 7;
    const QRect textRect(left, y0, std::max(0, m_nMargin - 7 - left), std::max(0, m_nRowHeight - 7));
    p.setFont(m_fontRuler);
    p.setPen(text);
    const QString name = p.fontMetrics().elidedText(m_rows[rowIndex].name, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

void CTimeline::DrawPlayHead(QPainter& p, const QRect& client) {
    p.setFont(m_fontCaption);
    const int n = ShownRowCount();
    const int right = m_nMargin + m_nWidth;
    // The head is kept two pixels inside the right edge and is not drawn left of the time columns;
    // with no shown stretches it sits at the left edge.
    if (m_nHeadX >= right - 1)
        m_nHeadX = right - 2;
    if (m_nHeadX < m_nMargin)
        return;
    const int x = HasSegments() ? m_nHeadX : m_nMargin;
    p.drawImage(QPoint(x - 1, m_nHeaderHeight - 3), m_bmpHeadLine);
    if (m_nRowCount > 0)
        p.drawImage(QPoint(x - 13, n * m_nRowHeight / 2 + m_nHeaderHeight - 14), m_bmpHeadKnob);
    const QString text = CaptionText();
    const int w = p.fontMetrics().horizontalAdvance(text);
    // The caption goes to the right of the head when it fits before the right edge, and to its
    // left otherwise.
    const int tx = (x + w + 15 <= client.width() - 20) ? x + 20 : x - 19 - w;
    const auto at = [&](int px, int py) {
        p.drawText(QRect(px, py, w + 4, p.fontMetrics().height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   text);
    };
    // Three dark copies, each offset by a pixel, under one light copy give the caption a shadow.
    p.setPen(ColorFromRef(0x000000));
    at(tx - 1, 26);
    at(tx - 1, 28);
    at(tx + 1, 28);
    p.setPen(ColorFromRef(kCaptionText));
    at(tx, 27);
}

void CTimeline::RenderTo(QPainter& p, const QRect& client) {
    // Each row's segments are drawn before its header and grid, so the grid lies over them; the
    // head comes last.
    DrawBackground(p, client);
    if (m_nRowCount > 0)
        DrawRuler(p);
    const int shown = ShownRowCount();
    for (int i = 0; i < shown; ++i) {
        const int row = m_nFirstRow + i;
        DrawRowSegments(p, row, m_nMargin, m_nHeaderHeight + i * m_nRowHeight + 2, m_nWidth, m_nRowHeight - 3);
        DrawRowHeader(p, row, i);
        DrawRowGrid(p, i);
    }
    if (m_nRowCount > 0)
        DrawPlayHead(p, client);
}

void CTimeline::RenderSegments(QPainter& p) const {
    const int shown = ShownRowCount();
    for (int i = 0; i < shown; ++i)
        DrawRowSegments(p, m_nFirstRow + i, m_nMargin, m_nHeaderHeight + i * m_nRowHeight + 2, m_nWidth,
                        m_nRowHeight - 3);
}

QImage CTimeline::Render() {
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter p(&img);
    RenderTo(p, img.rect());
    p.end();
    return img;
}

// --- Qt events ---

void CTimeline::paintEvent(QPaintEvent*) {
    // The buffer is recreated only when the size changes; its painter ends with the scope before
    // the buffer is copied to the widget in one draw.
    if (m_backBuffer.size() != size())
        m_backBuffer = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    {
        QPainter mem(&m_backBuffer);
        RenderTo(mem, m_backBuffer.rect());
    }
    QPainter p(this);
    p.drawImage(0, 0, m_backBuffer);
}

void CTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSize(width(), height());
}

void CTimeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pt = event->position().toPoint();
        OnLButtonDown(pt.x(), pt.y());
    }
    QWidget::mousePressEvent(event);
}

void CTimeline::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    OnMouseMove(pt.x(), pt.y());
    QWidget::mouseMoveEvent(event);
}

void CTimeline::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pt = event->position().toPoint();
        OnLButtonUp(pt.x(), pt.y());
    }
    QWidget::mouseReleaseEvent(event);
}

void CTimeline::keyPressEvent(QKeyEvent* event) {
    OnKeyDown(event->key());
    QWidget::keyPressEvent(event);
}

void CTimeline::wheelEvent(QWheelEvent* event) {
    // Wheel up scrolls one row toward the first, wheel down one row toward the last; the event is
    // always accepted, so it goes no further.
    const int maxFirst = m_nRowCount - m_nVisibleRows;
    if (maxFirst > 0) {
        const int step = event->angleDelta().y() > 0 ? -1 : 1;
        m_nFirstRow = std::clamp(m_nFirstRow + step, 0, maxFirst);
        OnSize(width(), height());
        Redraw(true);
    }
    event->accept();
}

void CTimeline::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdatePageButtons();
}

void CTimeline::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdatePageButtons();
}

void CTimeline::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    Redraw(false);
}

void CTimeline::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    Redraw(false);
}
