/*
 * Imitates window messages with Qt events. A control id is kept as a dynamic property, messages
 * are posted or sent as CWndMessageEvent, and closures are posted to a CPostedCallReceiver. Every
 * post goes through PostEvent, which bumps an atomic counter with release ordering. The receiver
 * loads that counter with acquire ordering before handling an event.
 */
#include "ui/controls/WndMessage.h"

#include <QCoreApplication>
#include <atomic>

namespace lumivo {

namespace {
const char kCtrlIdProperty[] = "lumivoCtrlId";
std::atomic<unsigned> g_postFence{0};
}

void SetDlgCtrlID(QWidget* control, int id) {
    if (control != nullptr)
        control->setProperty(kCtrlIdProperty, id);
}

int GetDlgCtrlID(const QWidget* control) {
    // A null control, or one never given an id, reads 0.
    return control != nullptr ? control->property(kCtrlIdProperty).toInt() : 0;
}

void PostWndMessage(QObject* to, int message, intptr_t wParam, intptr_t lParam) {
    if (to != nullptr)
        PostEvent(to, new CWndMessageEvent(message, wParam, lParam));
}

void PostEvent(QObject* to, QEvent* event) {
    g_postFence.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(to, event);
}

void AcquirePostedEvents() {
    g_postFence.load(std::memory_order_acquire);
}

namespace {

class CPostedCallEvent : public QEvent {
public:
    explicit CPostedCallEvent(std::function<void()> call) : QEvent(Type()), m_call(std::move(call)) {}
    static QEvent::Type Type() {
        // Registered once, on first use; the static local's initialisation is thread-safe.
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Run() { m_call(); }

private:
    std::function<void()> m_call;
};

}  // namespace

void CPostedCallReceiver::Post(std::function<void()> call) {
    PostEvent(this, new CPostedCallEvent(std::move(call)));
}

bool CPostedCallReceiver::event(QEvent* e) {
    AcquirePostedEvents();
    if (e->type() != CPostedCallEvent::Type())
        return QObject::event(e);
    static_cast<CPostedCallEvent*>(e)->Run();
    return true;
}

bool SendWndMessage(QObject* to, int message, intptr_t wParam, intptr_t lParam) {
    if (to == nullptr)
        return false;
    CWndMessageEvent event(message, wParam, lParam);
    // A QEvent starts out accepted, so clearing it makes the result true only when a handler
    // accepts the message.
    event.setAccepted(false);
    QCoreApplication::sendEvent(to, &event);
    return event.isAccepted();
}

}  // namespace lumivo
