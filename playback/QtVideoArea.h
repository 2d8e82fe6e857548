#pragma once
// The video area as a Qt widget: moves made on another thread are queued to
// the widget's own thread and never waited for.
#include "playback/VideoLayout.h"

#include <functional>

class QWidget;

namespace lumivo {

class QtVideoArea final : public IVideoArea {
public:
    // The widget must outlive this object and every move queued through it.
    explicit QtVideoArea(QWidget* widget) : m_widget(widget) {}
    void MoveWindow(int x, int y, int width, int height) override;
    // Called on the widget's thread after every queued move and after a
    // direct move that changed the area's place or size: the last picture
    // must be drawn again at the new place.
    void SetResizedHandler(std::function<void()> handler) { m_onResized = std::move(handler); }

private:
    QWidget* m_widget;
    std::function<void()> m_onResized;
};

}  // namespace lumivo
