#include "playback/QtVideoArea.h"

#include <QThread>
#include <QWidget>

#include "ui/controls/WndMessage.h"

namespace lumivo {

QtVideoArea::QtVideoArea(QWidget* widget)
    : m_widget(widget), m_calls(widget != nullptr ? new CPostedCallReceiver(widget) : nullptr) {}

void QtVideoArea::MoveWindow(int x, int y, int width, int height) {
    QWidget* w = m_widget;
    if (w == nullptr)
        return;
    // A queued move lands after the playback thread drew the picture, which
    // a changed display rectangle leaves undrawn even when the area keeps its
    // place; a move made here at once needs a redraw only when the area moved.
    // Moves are asked for in the order the library gets its display
    // rectangles: a queued one overtaken by a later one leaves the area there.
    const uint64_t number = ++*m_moves;
    auto move = [w, x, y, width, height, resized = m_onResized, moves = m_moves, number](bool queued) {
        const QRect before = w->geometry();
        if (moves->load() == number)
            w->setGeometry(x, y, width, height);
        w->update();
        if (resized && (queued || w->geometry() != before))
            resized();
    };
    if (QThread::currentThread() == w->thread())
        move(false);
    else
        m_calls->Post([move] { move(true); });
}

}  // namespace lumivo
