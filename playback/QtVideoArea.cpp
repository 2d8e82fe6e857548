#include "playback/QtVideoArea.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

namespace lumivo {

void QtVideoArea::MoveWindow(int x, int y, int width, int height) {
    QWidget* w = m_widget;
    if (w == nullptr)
        return;
    auto move = [w, x, y, width, height, resized = m_onResized] {
        const QSize before = w->size();
        w->setGeometry(x, y, width, height);
        w->update();
        if (resized && w->size() != before)
            resized();
    };
    if (QThread::currentThread() == w->thread())
        move();
    else
        QMetaObject::invokeMethod(w, move, Qt::QueuedConnection);
}

}  // namespace lumivo
