#pragma once
// The video area as a Qt widget: shows the last presented picture, stretched
// over its client area. Present and GetClientSize may be called from any thread.
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <atomic>
#include <mutex>

#include "platform/VideoWindow.h"

namespace lumivo {

class QtVideoWindow : public QWidget, public IVideoWindow {
    Q_OBJECT
public:
    explicit QtVideoWindow(QWidget* parent = nullptr);

    void GetClientSize(int* width, int* height) const override;
    void Present(const uint8_t* pixels, int width, int height, int pitch) override;

    // A copy of the picture shown now (null before the first one).
    QImage CurrentPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    mutable std::mutex mutex_;
    QImage picture_;  // opaque 32-bit, guarded by mutex_
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<bool> updatePending_{false};
};

}  // namespace lumivo
