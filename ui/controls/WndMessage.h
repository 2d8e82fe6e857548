#pragma once
// Window messages between the skinned controls and their owners, as Qt events
// whose type is the message number (WM_USER-range messages) or QEvent::User
// plus the number (the few standard messages below WM_USER).
#include <QEvent>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "platform/WinTypes.h"

enum : int {
    WM_COMMAND = 0x0111,
    WM_VSCROLL = 0x0115,
    WM_USER = 0x0400,
    WM_PLAYLIST_ITEM_REMOVED = WM_USER + 4567,  // 5591
    WM_BITMAPSLIDER_MOVING = WM_USER + 9425,    // 10449
    WM_BITMAPSLIDER_MOVED = WM_USER + 9426,     // 10450
};

// Scroll-bar notification codes (low word of WM_VSCROLL's wParam).
enum : int {
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
};

inline constexpr intptr_t MAKEWPARAM(int low, int high) {
    return intptr_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
inline constexpr int LOWORD(intptr_t v) { return int(uint16_t(uint32_t(v) & 0xFFFF)); }
inline constexpr int HIWORD(intptr_t v) { return int(uint16_t(uint32_t(v) >> 16)); }

// The event type that carries a message.
inline QEvent::Type MessageEventType(int message) {
    return static_cast<QEvent::Type>(message >= WM_USER ? message : int(QEvent::User) + message);
}

// A window message: the event's type is MessageEventType(message).
class CWndMessageEvent : public QEvent {
public:
    CWndMessageEvent(int message, intptr_t wParam, intptr_t lParam)
        : QEvent(MessageEventType(message)), m_nMessage(message), m_wParam(wParam), m_lParam(lParam) {}
    int message() const { return m_nMessage; }
    intptr_t wParam() const { return m_wParam; }
    intptr_t lParam() const { return m_lParam; }

private:
    int m_nMessage;
    intptr_t m_wParam;
    intptr_t m_lParam;
};

namespace lumivo {

// The control id a dialog gives a control (0 when none was given).
void SetDlgCtrlID(QWidget* control, int id);
int GetDlgCtrlID(const QWidget* control);

// PostMessage / SendMessage to a window; a null window is ignored. Send
// returns whether the receiver accepted the event.
void PostWndMessage(QObject* to, int message, intptr_t wParam, intptr_t lParam);
bool SendWndMessage(QObject* to, int message, intptr_t wParam, intptr_t lParam);

// Qt's event queue hands a posted event over under locks that race detectors
// cannot see. Every event posted from any thread goes through PostEvent, and
// code that looks at events on the GUI thread (event(), event filters)
// calls AcquirePostedEvents before it reads one: the pair orders what the
// poster wrote before whatever the reader reads.
void PostEvent(QObject* to, QEvent* event);
void AcquirePostedEvents();

// Runs calls posted from any thread on its own thread, each handed over as
// PostEvent hands an event (a queued call of Qt's own is not).
class CPostedCallReceiver : public QObject {
public:
    explicit CPostedCallReceiver(QObject* parent) : QObject(parent) {}
    void Post(std::function<void()> call);

protected:
    bool event(QEvent* e) override;
};

}  // namespace lumivo
