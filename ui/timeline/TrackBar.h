#pragma once
// The range bar under the timeline: a groove, the part of the timeline's
// selection inside the view, and two thumbs that drag the selection's ends.
// It keeps no times: its thumbs are x positions in the timeline's coordinates.
#include <QImage>
#include <QWidget>

#include "platform/WinTypes.h"

class CTimeline;

constexpr int ID_TRACKBAR = 111;

class CTrackBar : public QWidget {
    Q_OBJECT
public:
    explicit CTrackBar(QWidget* parent = nullptr);
    ~CTrackBar() override;

    void SetTimeline(CTimeline* timeline) { m_pTimeline = timeline; }
    // Puts the thumbs at the timeline's selection (SelStartX / SelEndX) and
    // redraws the bar.
    void SyncThumbsToTimeline();
    // Thumbs and highlight edges to 0 (the timeline's paging).
    void ClearThumbs();

    // The bar's value sent with the notification (0 with the fixed members).
    int Value() const;
    // The picture the bar shows now, for tests and painting.
    QImage Render();

    // Handlers by their window-message names; the Qt events call them.
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);

    CTimeline* m_pTimeline = nullptr;
    int m_nPos = 19;
    int m_nDragOffset = 0;
    int m_nThumbX1 = 0;
    int m_nThumbX2 = 0;
    int m_nHighlightX1 = 0;
    int m_nHighlightX2 = 0;
    int m_nThumbState1 = 0;  // 0 normal, 1 pressed, 2 hover
    int m_nThumbState2 = 0;
    int m_nRangeMax = 100;
    int m_nRangeMin = 0;

    static constexpr int kDragLeft = 122;   // leftmost thumb x
    static constexpr int kDragRightGap = 12; // rightmost thumb x is the width less this

signals:
    // The end of a drag: (control id 111, notification code 0, value).
    void Command(int id, int code, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool InThumb(int thumbX, int x, int y) const;
    int TimeAtX(int x) const;
    void Draw(QPainter& p);

    QImage m_skin;  // four 7 x 14 thumb pictures: normal, hover, pressed, disabled
};
