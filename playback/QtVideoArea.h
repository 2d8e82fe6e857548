#pragma once
// The video area as a Qt widget: moves made on another thread are queued to
// the widget's own thread and never waited for.
#include "playback/VideoLayout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace lumivo {

class CPostedCallReceiver;

class QtVideoArea final : public IVideoArea {
public:
    // The widget must outlive this object and every move queued through it.
    explicit QtVideoArea(QWidget* widget);
    void MoveWindow(int x, int y, int width, int height) override;
    // Called on the widget's thread after every queued move and after a
    // direct move that changed the area's place or size: the last picture
    // must be drawn again at the new place.
    void SetResizedHandler(std::function<void()> handler) { m_onResized = std::move(handler); }

private:
    QWidget* m_widget;
    CPostedCallReceiver* m_calls;  // the widget's child, on its thread
    std::function<void()> m_onResized;
    // Counts the moves asked for: a queued move that lands after a later one
    // was asked for leaves the area where the later one put it.
    std::shared_ptr<std::atomic<uint64_t>> m_moves = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace lumivo
