/*
 * Lays out a binary tree of SplitPane nodes inside a frameless dialog and lets the user drag the
 * bars between children. Layout works from the top down: each node grows its rectangle to its
 * children's minimums, sizes its first child from the window at the end of its chain of first
 * children, gives the rest to the second, records its bar rectangle and recurses into node
 * children. The dialog hit-tests those bars on mouse moves, grabs the mouse on a press, shows a
 * rubber band while dragging, and on release resizes the first window and lays the dragged node
 * out again. The margins from SetPaneArea are kept, so a window resize keeps the tree inside them.
 */
#include "ui/dialogs/SplitDialog.h"

#include <QCursor>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QRubberBand>
#include <algorithm>

// ------------------------------------------------------------- SplitPane

SplitPane::~SplitPane() {
    // FirstNode and SecondNode are null for window and empty children, so only node children are
    // deleted, each through its own destructor.
    delete FirstNode();
    delete SecondNode();
}

bool SplitPane::FirstShown() const {
    // A window child follows this node's own flag and a node child its bShown flag; an empty child
    // never counts as shown.
    if (nFirstKind == PANE_WINDOW)
        return bFirstShown;
    if (nFirstKind == PANE_NODE)
        return FirstNode()->bShown;
    return false;
}

bool SplitPane::SecondShown() const {
    if (nSecondKind == PANE_WINDOW)
        return bSecondShown;
    if (nSecondKind == PANE_NODE)
        return SecondNode()->bShown;
    return false;
}

namespace {

int ChildMin(const SplitPane& p, bool first, bool width) {
    const int kind = first ? p.nFirstKind : p.nSecondKind;
    if (kind == PANE_NODE) {
        const SplitPane* n = first ? p.FirstNode() : p.SecondNode();
        return width ? n->MinWidth() : n->MinHeight();
    }
    if (kind == PANE_WINDOW)
        return width ? (first ? p.nFirstMinCx : p.nSecondMinCx) : (first ? p.nFirstMinCy : p.nSecondMinCy);
    return 0;
}

}  // namespace

int SplitPane::MinWidth() const {
    const int a = ChildMin(*this, true, true), b = ChildMin(*this, false, true);
    // Side by side the widths add up, while stacked the wider child wins; both add the bar.
    // Example: minimums of 200 and 300 give 505 side by side and 305 stacked.
    return nOrientation == PANE_SIDE_BY_SIDE ? a + b + kBar : std::max(a, b) + kBar;
}

int SplitPane::MinHeight() const {
    const int a = ChildMin(*this, true, false), b = ChildMin(*this, false, false);
    return nOrientation == PANE_STACKED ? a + b + kBar : std::max(a, b) + kBar;
}

int SplitPane::FirstWindowSize(bool width) const {
    const SplitPane* p = this;
    while (p->nFirstKind == PANE_NODE)
        p = p->FirstNode();
    const QWidget* w = p->FirstWindow();
    if (w == nullptr)
        return 0;
    return width ? w->width() : w->height();
}

void SplitPane::SetFirstWindowSize(bool width, int size) {
    SplitPane* p = this;
    for (;;) {
        (width ? p->cx : p->cy) = size;
        if (p->nFirstKind != PANE_NODE)
            break;
        p = p->FirstNode();
    }
    if (QWidget* w = p->FirstWindow()) {
        const QRect g = w->geometry();
        w->setGeometry(g.x(), g.y(), width ? size : g.width(), width ? g.height() : size);
        w->update();
    }
}

void SplitPane::Place(void* child, int kind, int x, int y, int w, int h) {
    if (kind == PANE_NODE) {
        static_cast<SplitPane*>(child)->Layout(x, y, w, h, TRUE);
    } else if (kind == PANE_WINDOW) {
        auto* wnd = static_cast<QWidget*>(child);
        wnd->setGeometry(x, y, w, h);
        wnd->update();
    }
}

void SplitPane::Layout(int px, int py, int w, int h, BOOL keepSecond) {
    if (!bFirstShown && !bSecondShown)
        return;
    w = std::max(w, MinWidth());
    h = std::max(h, MinHeight());
    x = px;
    y = py;
    cx = w;
    cy = h;
    const bool firstShown = FirstShown(), secondShown = SecondShown();
    int fx = x, fy = y, fw = w, fh = h;  // first child
    int sx = x, sy = y, sw = w, sh = h;  // second child
    if (nOrientation == PANE_SIDE_BY_SIDE) {
        // Example: with x 0, w 800, a first window 300 wide and a second minimum of 200, the first
        // keeps 300, the bar covers 300 to 305 and the second gets 305 to 800. A first window too
        // wide is cut back to w minus the second's minimum.
        int f = FirstWindowSize(true);
        const int secondMin = ChildMin(*this, false, true);
        if (w - f < secondMin)
            f = w - secondMin;
        fw = f;
        sx = x + f + kBar;
        sw = w - f - kBar;
        if (!firstShown) {
            sx = x;
            sw = w;
        } else if (!secondShown) {
            fw = w;
        }
        rcSplitter = RECT{sx - kBar, y, sx, y + h};
    } else {
        int f = FirstWindowSize(false);
        // With keepSecond the first child's height comes from the second window, so growing the
        // node grows only the first child; a second child that is a node counts as height 0 here
        // and is then given its minimum by the check below.
        if (keepSecond) {
            const QWidget* second = SecondWindow();
            f = h - (second ? second->height() : 0);
        }
        const int secondMin = ChildMin(*this, false, false);
        if (h - f < secondMin)
            f = h - secondMin;
        fh = f;
        sy = y + f;
        sh = h - f;
        if (!firstShown) {
            sy = y;
            sh = h;
        } else if (!secondShown) {
            fh = h;
        }
        rcSplitter = RECT{x, sy, x + w, sy};
    }
    // There is no bar to hit or drag unless both children are shown and the node has a splitter;
    // the root from BuildPaneTree never has one.
    if (!(firstShown && secondShown && bSplitter))
        rcSplitter = RECT{};
    if (firstShown)
        Place(pFirst, nFirstKind, fx, fy, fw, fh);
    if (secondShown)
        Place(pSecond, nSecondKind, sx, sy, sw, sh);
}

// Checks this node's bar first, then the first subtree, then the second; the first match wins, and
// *hit is written only on a match.
int SplitPane::HitTest(SplitPane** hit, int px, int py) {
    if (px >= rcSplitter.left && px < rcSplitter.right && py >= rcSplitter.top && py < rcSplitter.bottom) {
        *hit = this;
        return nOrientation == PANE_STACKED ? IDC_SIZENS : IDC_SIZEWE;
    }
    if (SplitPane* n = FirstNode())
        if (int c = n->HitTest(hit, px, py))
            return c;
    if (SplitPane* n = SecondNode())
        if (int c = n->HitTest(hit, px, py))
            return c;
    return 0;
}

// The bar may move from the first child's minimum to the second child's minimum measured back from
// the far edge. Example: x 0, cx 800 and minimums of 100 and 200 give 100 to 600.
void SplitPane::DragRange(int* low, int* high) const {
    const bool side = nOrientation == PANE_SIDE_BY_SIDE;
    const int origin = side ? x : y;
    const int extent = side ? cx : cy;
    *low = origin + ChildMin(*this, true, side);
    *high = origin + extent - ChildMin(*this, false, side);
}

// ----------------------------------------------------------- CSplitDialog

CSplitDialog::CSplitDialog(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Window) {
    setMouseTracking(true);
}

CSplitDialog::~CSplitDialog() {
    delete m_pRootPane;
}

SplitPane* CSplitDialog::BuildPaneTree() {
    // The new root has no bar and lays out over the whole client area; the old tree is deleted
    // only afterwards, and its windows are left in place.
    auto* root = new SplitPane;
    root->bSplitter = FALSE;
    m_nMarginLeft = m_nMarginTop = m_nMarginRight = m_nMarginBottom = 0;
    root->Layout(0, 0, width(), height(), TRUE);
    delete m_pRootPane;
    m_pRootPane = root;
    return root;
}

void CSplitDialog::SetPaneArea(RECT area) {
    if (m_pRootPane == nullptr)
        return;
    // Margins are kept as distances from each client edge. Example: a client of 1200 x 900 and an
    // area of {10, 20, 1190, 880} give margins of 10, 20, 10 and 20, so a resize to 1300 x 900
    // lays out 1280 x 860.
    m_nMarginLeft = area.left;
    m_nMarginTop = area.top;
    m_nMarginRight = width() - area.right;
    m_nMarginBottom = height() - area.bottom;
    m_pRootPane->Layout(area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

void CSplitDialog::LayoutRootToClient(int cx, int cy) {
    if (cx <= 0 || cy <= 0 || m_pRootPane == nullptr)
        return;
    int w = cx - m_nMarginLeft - m_nMarginRight;
    int h = cy - m_nMarginTop - m_nMarginBottom;
    if (w == -1 && h == -1) {
        w = m_pRootPane->cx;
        h = m_pRootPane->cy;
    }
    m_pRootPane->Layout(m_pRootPane->x, m_pRootPane->y, w, h, TRUE);
}

void CSplitDialog::OnSizing(int edge, RECT* rc) const {
    if (m_pRootPane == nullptr || rc == nullptr)
        return;
    // Moves whichever edge is being dragged to keep 1024 x 768. Example: dragging the bottom edge
    // to a height of 700 sets bottom to top + 768. A left or right edge leaves a short height as
    // it is.
    if (rc->bottom - rc->top < kMinHeight) {
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
            rc->top = rc->bottom - kMinHeight;
        else if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
            rc->bottom = rc->top + kMinHeight;
    }
    if (rc->right - rc->left < kMinWidth) {
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
            rc->left = rc->right - kMinWidth;
        else if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
            rc->right = rc->left + kMinWidth;
    }
}

bool CSplitDialog::PreTranslateKey(int key) {
    // Only Esc during a drag is consumed; the drag ends with no pane resized, since sizes change
    // only on release.
    if (key != Qt::Key_Escape || !m_bDragging)
        return false;
    DrawDragBar(1, m_rcLastDrag.left, m_rcLastDrag.top);
    m_bDragging = FALSE;
    m_pDragPane = nullptr;
    releaseMouse();
    update();
    return true;
}

void CSplitDialog::DrawDragBar(int mode, int px, int py) {
    if (m_pDragPane == nullptr)
        return;
    RECT bar = m_pDragPane->rcSplitter;
    if (m_pDragPane->nOrientation == PANE_STACKED) {
        const int h = bar.bottom - bar.top;
        bar.top = py;
        bar.bottom = py + h;
    } else {
        const int w = bar.right - bar.left;
        bar.left = px;
        bar.right = px + w;
    }
    m_rcDrag = bar;
    if (m_pFeedback == nullptr)
        m_pFeedback = new QRubberBand(QRubberBand::Rectangle, this);
    if (mode == 1) {
        m_pFeedback->hide();
    } else {
        m_pFeedback->setGeometry(bar.left, bar.top, std::max(1, bar.right - bar.left),
                                 std::max(1, bar.bottom - bar.top));
        m_pFeedback->show();
    }
    m_rcLastDrag = bar;
}

bool CSplitDialog::SplitMouseMove(const QPoint& pos) {
    if (m_pRootPane == nullptr)
        return false;
    SplitPane* hit = nullptr;
    const int cursor = m_pRootPane->HitTest(&hit, pos.x(), pos.y());
    if (cursor != 0)
        setCursor(cursor == IDC_SIZENS ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    if (m_bDragging && m_pDragPane != nullptr) {
        int low = 0, high = 0;
        m_pDragPane->DragRange(&low, &high);
        const int v = m_pDragPane->nOrientation == PANE_STACKED ? pos.y() : pos.x();
        // Outside the allowed range the feedback stays where it was last drawn, so it stops at the
        // limit.
        if (v >= low && v <= high)
            DrawDragBar(2, pos.x(), pos.y());
        return true;
    }
    return cursor != 0;
}

bool CSplitDialog::SplitMousePress(const QPoint& pos) {
    if (m_pRootPane == nullptr)
        return false;
    SplitPane* hit = nullptr;
    const int cursor = m_pRootPane->HitTest(&hit, pos.x(), pos.y());
    if (cursor == 0)
        return false;
    m_pDragPane = hit;
    grabMouse();
    setCursor(cursor == IDC_SIZENS ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    m_bDragging = TRUE;
    DrawDragBar(0, pos.x(), pos.y());
    return true;
}

bool CSplitDialog::SplitMouseRelease(const QPoint& pos) {
    if (!m_bDragging || m_pDragPane == nullptr)
        return false;
    DrawDragBar(1, pos.x(), pos.y());
    m_bDragging = FALSE;
    SplitPane* node = m_pDragPane;
    m_pDragPane = nullptr;
    int low = 0, high = 0;
    node->DragRange(&low, &high);
    const bool stacked = node->nOrientation == PANE_STACKED;
    // std::max(low, high) keeps the clamp valid when the node is smaller than its children's
    // minimums; the bar then goes to low.
    const int v = std::clamp(stacked ? pos.y() : pos.x(), low, std::max(low, high));
    // The walk down the first children stores the new size in the node too;
    // the node itself keeps its place and size.
    const int cx = node->cx, cy = node->cy;
    // The release point is made relative to the node's origin. Example: a stacked node at y 100
    // released at y 350 gives the first window a height of 250.
    node->SetFirstWindowSize(!stacked, v - (stacked ? node->y : node->x));
    node->Layout(node->x, node->y, cx, cy, FALSE);
    releaseMouse();
    unsetCursor();
    update();
    return true;
}

void CSplitDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutRootToClient(event->size().width(), event->size().height());
}

void CSplitDialog::mouseMoveEvent(QMouseEvent* event) {
    SplitMouseMove(event->position().toPoint());
    QDialog::mouseMoveEvent(event);
}

void CSplitDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        SplitMousePress(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void CSplitDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        SplitMouseRelease(event->position().toPoint());
    QDialog::mouseReleaseEvent(event);
}
