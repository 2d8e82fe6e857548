#pragma once
// A frameless dialog whose client area is divided into panes by a binary
// tree of nodes, each splitting its rectangle between two children (nodes
// or child windows) with a 5-pixel bar the user can drag. The dialog also
// keeps itself at least 1024 x 768 while the user sizes it.
#include <QDialog>
#include <QRect>

#include "platform/WinTypes.h"

class QRubberBand;

enum { PANE_NONE = 0, PANE_NODE = 1, PANE_WINDOW = 2 };
enum { PANE_STACKED = 0, PANE_SIDE_BY_SIDE = 1 };

// Cursor ids a splitter shows.
enum : int { IDC_SIZEWE = 32644, IDC_SIZENS = 32645 };

// Edges of a sizing operation.
enum : int {
    WMSZ_LEFT = 1,
    WMSZ_RIGHT = 2,
    WMSZ_TOP = 3,
    WMSZ_TOPLEFT = 4,
    WMSZ_TOPRIGHT = 5,
    WMSZ_BOTTOM = 6,
    WMSZ_BOTTOMLEFT = 7,
    WMSZ_BOTTOMRIGHT = 8,
};

struct SplitPane {
    static constexpr int kBar = 5;

    void* pFirst = nullptr;  // SplitPane* or QWidget*, by nFirstKind
    void* pSecond = nullptr;
    int nFirstKind = PANE_NONE;
    int nSecondKind = PANE_NONE;
    int nOrientation = PANE_STACKED;
    int cx = 0, cy = 0;
    int nFirstMinCx = 0, nFirstMinCy = 0, nSecondMinCx = 0, nSecondMinCy = 0;
    int x = 0, y = 0;
    BOOL bShown = TRUE;
    BOOL bFirstShown = TRUE;
    BOOL bSecondShown = TRUE;
    RECT rcSplitter{};
    BOOL bSplitter = TRUE;

    SplitPane() = default;
    ~SplitPane();  // deletes node children; pane windows stay
    SplitPane(const SplitPane&) = delete;
    SplitPane& operator=(const SplitPane&) = delete;

    void Layout(int x, int y, int width, int height, BOOL keepSecond);
    int MinWidth() const;
    int MinHeight() const;
    // Cursor id of the splitter under the point (0 for none) and its node.
    int HitTest(SplitPane** hit, int px, int py);

    SplitPane* FirstNode() const { return nFirstKind == PANE_NODE ? static_cast<SplitPane*>(pFirst) : nullptr; }
    SplitPane* SecondNode() const { return nSecondKind == PANE_NODE ? static_cast<SplitPane*>(pSecond) : nullptr; }
    QWidget* FirstWindow() const { return nFirstKind == PANE_WINDOW ? static_cast<QWidget*>(pFirst) : nullptr; }
    QWidget* SecondWindow() const { return nSecondKind == PANE_WINDOW ? static_cast<QWidget*>(pSecond) : nullptr; }
    bool FirstShown() const;
    bool SecondShown() const;
    // The width (or height) of the window at the end of the chain of first children.
    int FirstWindowSize(bool width) const;
    void SetFirstWindowSize(bool width, int size);
    // Allowed range of the splitter's coordinate.
    void DragRange(int* low, int* high) const;

private:
    static void Place(void* child, int kind, int x, int y, int w, int h);
};

class CSplitDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 1024;
    static constexpr int kMinHeight = 768;

    explicit CSplitDialog(QWidget* parent = nullptr);
    ~CSplitDialog() override;

    SplitPane* BuildPaneTree();
    void SetPaneArea(RECT area);
    SplitPane* RootPane() const { return m_pRootPane; }
    BOOL IsDragging() const { return m_bDragging; }
    RECT DragRect() const { return m_rcLastDrag; }

    // The minimum tracking size applied to a proposed window rectangle while
    // an edge is dragged; nothing before the tree exists.
    void OnSizing(int edge, RECT* rect) const;
    // Esc while dragging cancels the drag; true when the key was used.
    bool PreTranslateKey(int key);

protected:
    // Splitter cursor, drag start, feedback and end; each returns true when
    // the event was a splitter's.
    bool SplitMouseMove(const QPoint& pos);
    bool SplitMousePress(const QPoint& pos);
    bool SplitMouseRelease(const QPoint& pos);
    void LayoutRootToClient(int cx, int cy);

    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    SplitPane* m_pRootPane = nullptr;
    BOOL m_bDragging = FALSE;
    SplitPane* m_pDragPane = nullptr;
    int m_nMarginLeft = 0, m_nMarginTop = 0, m_nMarginRight = 0, m_nMarginBottom = 0;
    RECT m_rcLastDrag{};
    RECT m_rcDrag{};

private:
    void DrawDragBar(int mode, int px, int py);
    QRubberBand* m_pFeedback = nullptr;
};
