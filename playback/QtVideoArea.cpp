#include "playback/QtVideoArea.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

namespace lumivo {

void QtVideoArea::MoveWindow(int x, int y, int width, int height) {
    QWidget* w = m_widget;
    if (w == nullptr)
        return;
    // A queued move lands after the playback thread drew the picture, which
    // a changed display rectangle leaves undrawn even when the area keeps its
    // place; a move made here at once needs a redraw only when the area moved.
    auto move = [w, x, y, width, height, resized = m_onResized](bool queued) {
        const QRect before = w->geometry();
        w->setGeometry(x, y, width, height);
        w->update();
        if (resized && (queued || w->geometry() != before))
            resized();
    };
    if (QThread::currentThread() == w->thread())
        move(false);
    else
        QMetaObject::invokeMethod(w, [move] { move(true); }, Qt::QueuedConnection);
}

}  // namespace lumivo
