#pragma once
// The time bar of the Time Search panel: the recorded stretches of a day,
// a view chosen by one of 12 zoom levels, a play head and the paging and
// seeking that move playback along the recordings.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/WinTypes.h"
#include "recording/TimeValues.h"

class CTrackBar;
class ITimelineHost;
class QPainter;

// Commands the main window's page buttons send to the timeline.
constexpr int ID_TIMELINE_PGDN = 97;
constexpr int ID_TIMELINE_PGUP = 98;
// Row check buttons: 100 + row.
constexpr int ID_TIMELINE_ROW_FIRST = 100;
constexpr int ID_TIMELINE_ROW_LAST = 227;

// One recorded stretch: start to end, both seconds included.
struct TimelineSegment {
    int kind = 1;
    LocalSeconds start = 0;
    LocalSeconds end = 0;
    int flag = 0;
    QString text;
};

class CTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr int kZoomLevels = 12;
    static constexpr int kMaxRows = 128;
    static constexpr int kPageDebounceMs = 500;

    // Span in seconds of a zoom level 0-11 (0 for any other level).
    static int ZoomSpan(int level);

    // A monotonic millisecond clock for the page debounce; tests inject one.
    using TickSource = std::function<uint64_t()>;
    // The PC's clock as LocalSeconds, for the initial view; tests inject one.
    using NowSource = std::function<LocalSeconds()>;
    static void SetNowSource(NowSource source);  // empty: the real clock

    explicit CTimeline(QWidget* parent = nullptr);
    ~CTimeline() override;

    // --- binding (main window, once after creation) ---
    void SetHost(ITimelineHost* host) { m_pHost = host; }
    ITimelineHost* Host() const { return m_pHost; }
    void BindTrackBar(CTrackBar* trackBar) { m_pTrackBar = trackBar; }
    // The main window's "PgUp" and "PgDn" buttons, shown and hidden by the
    // timeline as the view allows paging.
    void BindPageButtons(QWidget* pgUp, QWidget* pgDn);
    void SetTickSource(TickSource source);
    // One row in use, row 0 current; lays the rows out.
    void ResetRows();

    // --- model ---
    void SetPosition(LocalSeconds t, BOOL follow);
    void AddSegment(int start, int end);
    void ClearSegments();
    void UpdateRowRanges();
    int ZoomIn();
    void ZoomOut();
    void SetZoomLevel(int level);
    void PageNext();
    void PagePrev();
    int SelStartX() const;
    int SelEndX() const;
    BOOL IsRecordedTime(int t) const;
    int NextSegmentStart(int t) const;
    int PrevSegmentEnd(int t) const;
    BOOL HasSegments() const;

    // What the main window does with a frame's time from playback (its
    // UpdateTimelinePosition): a time outside the view brings the view to it
    // at the same zoom level; then the position follows.
    void FollowPlaybackTime(int t);
    // The whole day around the position (zoom level 0), range bar thumbs
    // synchronised: the main window's zoom reset.
    void ShowWholeDay();

    // Whether the view allows paging later / earlier (the page buttons follow
    // these while the timeline is shown).
    BOOL CanPageNext() const;
    BOOL CanPagePrev() const;
    void UpdatePageButtons();

    // Edge queries of one row (32-bit times, 0 for no answer).
    int FirstShownStart(int row) const;
    int LastShownEnd(int row) const;
    int PageStartTime(int row) const;
    int PageEndTime(int row) const;
    int NearestBoundary(int row, int t) const;
    int SnapTarget(int row) const;
    void SnapPosition();
    // The recorded time a seek goes to for position t and previous position p.
    int SeekTarget(int t, int p) const;

    // View and mapping.
    LocalSeconds AlignToZoom(LocalSeconds t) const;
    void SetView(LocalSeconds around);
    int TimeToX(LocalSeconds t) const;
    LocalSeconds XToTime(int x) const;

    // --- rows ---
    void SelectRow(int row);
    int RowFromPoint(int x, int y, bool nameColumn = false) const;
    int VisibleRows() const { return m_nVisibleRows; }
    const std::vector<TimelineSegment>& ShownSegments(int row) const;
    const std::vector<TimelineSegment>& AllSegments(int row) const;

    // --- commands (page buttons 97/98, row buttons 100-227); always FALSE ---
    BOOL OnCommand(uintptr_t wParam, intptr_t lParam);

    // --- painting ---
    // Composes the whole picture into an image of the client size.
    QImage Render();
    void RenderTo(QPainter& p, const QRect& client);
    // The stretches of the shown rows alone, as RenderTo draws them.
    void RenderSegments(QPainter& p) const;
    // The ruler's labels as they are drawn: the point's x, the text and the
    // rectangle it is centred in.
    struct RulerLabel {
        int x = 0;
        QString text;
        QRect rect;
    };
    std::vector<RulerLabel> RulerLabels() const;
    // The play head caption for the current position.
    QString CaptionText() const;

    // --- members the main window reads and writes ---
    CTrackBar* m_pTrackBar = nullptr;
    uint64_t m_ullLastPageTick = 0;  // tick of the last accepted page command
    QWidget* m_pBtnPgUp = nullptr;
    QWidget* m_pBtnPgDn = nullptr;
    DWORD m_dwKindMask = 0xFF;
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
    LocalSeconds m_tViewStart = 0;
    LocalSeconds m_tViewEnd = 0;
    LocalSeconds m_tPosition = 0;
    LocalSeconds m_tPrevPosition = 0;
    int m_nMargin = 122;
    int m_nHeaderHeight = 14;
    int m_nWidth = 145;
    int m_nCaptionGap = 8;
    BOOL m_bTracking = FALSE;
    int m_nZoom = 0;
    int m_nCurRow = 0;
    int m_nNameWidth = 122;
    int m_nRowCount = 1;
    int m_nRowHeight = 12;
    int m_nFirstRow = 0;
    int m_nTicksPerSpan = 24;
    int m_nLabelsPerSpan = 12;
    int m_nHeadX = 0;
    BOOL m_bRowButtons = TRUE;
    BOOL m_bScrollBar = TRUE;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

public:
    // The handlers by their window-message names; the Qt events call them.
    void OnSize(int cx, int cy);
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnKeyDown(int key);

private:
    struct Row {
        std::vector<TimelineSegment> shown;  // kinds in m_dwKindMask, sorted by start
        std::vector<TimelineSegment> all;    // every segment, sorted by start
        std::vector<LocalSeconds> shownMaxEnd;  // running maximum of shown ends
        LocalSeconds rowMin = 0;
        LocalSeconds rowMax = 0;
        unsigned kinds = 0;  // every kind bit of the shown segments
        bool sorted = true;
        QString name;
    };

    int CurRowOrZero() const;
    int Span() const { return ZoomSpan(m_nZoom); }
    void RecomputeHead();
    void ClearSelection();
    uint64_t Tick() const;
    void Redraw(bool erase);
    void DebugViewLine(LocalSeconds t) const;
    // Index of the first shown segment of the row that may overlap the view.
    size_t FirstCandidate(const Row& row) const;

    void DrawBackground(QPainter& p, const QRect& client) const;
    void DrawRuler(QPainter& p);
    void DrawRowSegments(QPainter& p, int row, int x, int y, int w, int h) const;
    void DrawRowHeader(QPainter& p, int row, int i) const;
    void DrawRowGrid(QPainter& p, int i) const;
    void DrawPlayHead(QPainter& p, const QRect& client);
    int ShownRowCount() const;

    ITimelineHost* m_pHost = nullptr;
    TickSource m_tick;
    std::vector<Row> m_rows;
    int m_nVisibleRows = 1;
    QFont m_fontRuler;
    QFont m_fontCaption;
    QImage m_bmpHeadLine;  // bitmap 166
    QImage m_bmpHeadKnob;  // bitmap 167
    QImage m_backBuffer;
};
