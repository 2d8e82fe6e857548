#pragma once
// The video area as a Qt widget: moves made on another thread are queued to
// the widget's own thread and never waited for.
#include "playback/VideoLayout.h"

class QWidget;

namespace lumivo {

class QtVideoArea final : public IVideoArea {
public:
    // The widget must outlive this object and every move queued through it.
    explicit QtVideoArea(QWidget* widget) : m_widget(widget) {}
    void MoveWindow(int x, int y, int width, int height) override;

private:
    QWidget* m_widget;
};

}  // namespace lumivo
