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

bool SendWndMessage(QObject* to, int message, intptr_t wParam, intptr_t lParam) {
    if (to == nullptr)
        return false;
    CWndMessageEvent event(message, wParam, lParam);
    event.setAccepted(false);
    QCoreApplication::sendEvent(to, &event);
    return event.isAccepted();
}

}  // namespace lumivo
