/*
 * Lets any thread hand pictures to a Qt widget. Present copies each picture into a shared QImage
 * under the mutex, making every pixel opaque, then queues at most one repaint to the GUI thread.
 * paintEvent draws that image under the same mutex, stretched when sizes differ. resizeEvent
 * stores the size in atomics, so GetClientSize never touches the widget off the GUI thread.
 */
#include "platform/qt/QtVideoWindow.h"

#include <QtCore/QMetaObject>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include <cstring>

namespace lumivo {

QtVideoWindow::QtVideoWindow(QWidget* parent) : QWidget(parent) {
    // The pictures cover the whole area; Qt need not paint a background first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Seeds the atomics with the starting size; later sizes arrive through resizeEvent.
    width_.store(width());
    height_.store(height());
}

void QtVideoWindow::GetClientSize(int* w, int* h) const {
    if (w) *w = width_.load();
    if (h) *h = height_.load();
}

void QtVideoWindow::Present(const uint8_t* pixels, int w, int h, int pitch) {
    // A 640-pixel row needs a pitch of at least 2560 bytes.
    if (pixels == nullptr || w < 1 || h < 1 || pitch < w * 4) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (picture_.width() != w || picture_.height() != h) picture_ = QImage(w, h, QImage::Format_RGB32);
        // A failed allocation leaves the image null, and painting then shows black.
        if (picture_.isNull()) return;
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(picture_.scanLine(y));
            std::memcpy(out, pixels + size_t(y) * size_t(pitch), size_t(w) * 4);
            // The fourth byte may hold anything; the window is opaque.
            for (int x = 0; x < w; ++x) out[x] |= 0xFF000000u;
        }
    }
    // Repaint on the GUI thread; one pending request is enough.
    if (!updatePending_.exchange(true))
        QMetaObject::invokeMethod(this, [this] { updatePending_.store(false); update(); }, Qt::QueuedConnection);
}

QImage QtVideoWindow::CurrentPicture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Deep copy taken under the lock, so later Present calls cannot change it.
    return picture_.copy();
}

void QtVideoWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::lock_guard<std::mutex> lock(mutex_);
    if (picture_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (picture_.size() == size())
        painter.drawImage(0, 0, picture_);
    else
        painter.drawImage(rect(), picture_);
}

void QtVideoWindow::resizeEvent(QResizeEvent* event) {
    width_.store(event->size().width());
    height_.store(event->size().height());
    QWidget::resizeEvent(event);
}

}  // namespace lumivo
